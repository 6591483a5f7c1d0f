// Objects, arrays, Data statements and numeric routines from compiled code, and the RuntimeStats
// report that shows what a program still holds; then the Korva Basic programs of tests/kb, each
// compiled and run by `korva run` and compared with the output written beside it.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

const char *ENDED_BOX = "Program End: Program has ended\n";

// One RuntimeStats report: the three counts and the number of "string@" lines.
struct Stats {
    int strings, active, unreleased, stringLines;
    bool operator==(const Stats &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Stats &s) {
    return os << "{" << s.strings << "," << s.active << "," << s.unreleased << "," << s.stringLines << "}";
}

// Splits stderr into its RuntimeStats reports and the other lines. A report is the three count
// lines in order, followed by one "string@ADDRESS" line per string in use.
void parseErr(const std::string &err, std::vector<Stats> &reports, std::string &rest) {
    static const std::regex STRING_LINE("string@0x[0-9a-f]+");
    std::istringstream in(err);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        int a, b, c;
        if (i + 2 < lines.size() && sscanf(lines[i].c_str(), "Active strings:%d", &a) == 1 &&
            sscanf(lines[i + 1].c_str(), "Active objects:%d", &b) == 1 &&
            sscanf(lines[i + 2].c_str(), "Unreleased Objects:%d", &c) == 1) {
            Stats s{a, b, c, 0};
            i += 2;
            while (i + 1 < lines.size() && std::regex_match(lines[i + 1], STRING_LINE)) {
                ++s.stringLines;
                ++i;
            }
            reports.push_back(s);
        } else {
            rest += lines[i] + "\n";
        }
    }
}

int bitsOf(float f) {
    int i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

// Runs a program that must end normally; returns its RuntimeStats reports.
std::vector<Stats> runToEnd(const char *program, const std::string &trace) {
    ProgramRun r = korvaRun(programImage(program));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, trace);
    std::vector<Stats> reports;
    std::string rest;
    parseErr(r.err, reports, rest);
    EXPECT_EQ(rest, ENDED_BOX);
    return reports;
}

TEST(Objects, ListsWalksReorderingAndDeletedObjectsHeldByVariables) {
    std::vector<Stats> stats = runToEnd(
        "obj_lists", stmts({{1, 1}, {2, 1}, {3, 1},
                            // creation order, reordering (a before a and b after b change nothing)
                            {10, 123}, {11, 321}, {12, 123}, {13, 312}, {14, 3}, {15, 123}, {16, 321}, {17, 231}, {18, 123},
                            // b deleted but held: skipped by walks, equal to null, still a place to step from
                            {20, 13}, {21, 0}, {22, 3}, {23, 1}, {24, 13},
                            {30, 0}, {31, 1}, {32, 0}, {33, 1}, {34, 0},
                            // each-loops deleting the current object and the one after it
                            {40, 123456}, {41, 135}, {42, 1}, {43, 15}, {44, 15}, {45, 0},
                            {50, 700}, {51, 1}}));
    EXPECT_EQ(stats, (std::vector<Stats>{
                         {0, 0, 0, 0}, // New then Delete with no variable
                         {0, 2, 3, 0}, // deleted object held by a variable: unreleased only; its string released
                         {1, 2, 3, 1}, // deleting it again released nothing twice
                         {0, 2, 2, 0}, // the variable let go
                         {0, 0, 0, 0},
                         {0, 1, 2, 0}, // a loop left early holds its deleted object
                         {0, 0, 0, 0},
                         {0, 0, 0, 0}, // 700 objects over two pool blocks, all deleted
                     }));
}

TEST(Objects, TextForm) {
    // Every text is compared inside the program; 0 means equal.
    std::vector<std::pair<int, int>> equal;
    for (int id : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 20, 21, 22, 23, 30})
        equal.push_back({id, 0});
    std::vector<Stats> stats = runToEnd("obj_text", stmts(equal));
    // 15 objects and a deleted one held by a field; one string held by a field. Deleting every
    // type releases it all, cycles included.
    EXPECT_EQ(stats, (std::vector<Stats>{{1, 15, 16, 1}, {0, 0, 0, 0}}));
}

TEST(Objects, DeletionThatFreesTheNextObjectOnTheList) {
    std::vector<Stats> stats = runToEnd(
        "obj_deleteeach", stmts({{1, 1934}, {2, 0}, {3, 512},       // delete-each went on past the freed object
                                 {10, 134}, {11, 0}, {12, 512},     // so did the each-loop
                                 {20, 9}, {21, 1}, {22, 0}, {23, 512}, // a variable's hold outlives delete-each
                                 {30, 12345}, {31, 507}, {32, 512}}));
    EXPECT_EQ(stats, (std::vector<Stats>{{0, 3, 4, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(Arrays, DimensionWordsAndReleasingExactlyTheOldElements) {
    std::vector<Stats> stats = runToEnd(
        "arr_dim", stmts({{1, 4}, {2, 20}, {3, 1}, {4, 0}, {5, 4}, {6, 0},
                          {7, 2 * 10000 + 6 * 100 + 24}, {8, 0}, {9, 0},
                          {10, 1}, {11, 10}, {12, 0}, {13, 1}, {14, 1},
                          {20, 1}, {21, 1}}));
    EXPECT_EQ(stats, (std::vector<Stats>{
                         {3, 0, 0, 3}, // three strings in names$(2)
                         {0, 0, 0, 0}, // redimensioned larger: all three released
                         {0, 0, 0, 0}, // redimensioned smaller: both of the ten released
                         {0, 0, 0, 0}, // undimensioned
                         {0, 0, 3, 0}, // deleted objects held by elements
                         {0, 0, 0, 0}, // released by undimensioning
                         {0, 1, 1, 0}, // redimensioning dropped the element's reference only
                         {0, 0, 0, 0},
                     }));
}

TEST(DataStatements, ReadsAcrossTheThreeItemKindsThenOutOfData) {
    ProgramRun r = korvaRun(programImage("data_read"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({// from the start, each item read by the routine that converts it
                            {1, -2}, {2, 0}, {3, bitsOf(1.5f)}, {4, bitsOf(7.0f)}, {5, 0}, {6, -12}, {7, 0},
                            {8, bitsOf(1.75f)}, {9, 0}, {10, 0},
                            // again from the start, each item read another way
                            {20, 0}, {21, 5}, {22, 1}, {23, 0}, {24, 2}, {25, bitsOf(-12.0f)}, {26, 0}, {27, 1},
                            {28, bitsOf(-3.0f)}, {29, 0},
                            // from a label
                            {30, -3}, {31, 0}}));
    // The strings read were all released; then the read past the last item.
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nOut of data\n");
}

TEST(Numbers, RoutinesOverATableOfCases) {
    struct Case {
        int id;
        int result;
        const char *what;
    };
    const Case cases[] = {
        {1, 5, "Abs(5)"}, {2, 5, "Abs(-5)"}, {3, 0, "Abs(0)"}, {4, INT32_MIN, "Abs(min) stays min"},
        {5, 1, "Sgn(7)"}, {6, 0, "Sgn(0)"}, {7, -1, "Sgn(-7)"}, {8, -1, "Sgn(min)"},
        {9, -1, "Mod(-7,3)"}, {10, 1, "Mod(7,-3)"}, {11, 1, "Mod(7,3)"}, {12, -1, "Mod(-7,-3)"},
        {13, 5, "Mod(5,7)"}, {14, -2, "Mod(min,3)"}, {15, 0, "Mod(min,-1)"}, {16, 0, "Mod(12,1)"},
        {101, bitsOf(1.5f), "FAbs(-1.5)"}, {102, bitsOf(2.25f), "FAbs(2.25)"}, {103, 0, "FAbs(0)"},
        {104, bitsOf(1.0f), "FSgn(3.5)"}, {105, bitsOf(-1.0f), "FSgn(-0.1)"}, {106, 0, "FSgn(0)"},
        {107, bitsOf(-1.5f), "FMod(-7.5,2)"}, {108, bitsOf(1.5f), "FMod(7.5,-2)"},
        {109, 0, "FMod(5.5,5.5)"}, {110, 0, "FMod(1,0.25)"},
        {111, bitsOf(1024.0f), "FPow(2,10)"}, {112, bitsOf(0.5f), "FPow(2,-1)"}, {113, bitsOf(3.0f), "FPow(9,0.5)"},
        {114, bitsOf(1.41421354f), "FPow(2,0.5)"}, {115, bitsOf(100.0f), "FPow(10,2)"}, {116, bitsOf(1.0f), "FPow(0,0)"},
    };
    ProgramRun r = korvaRun(programImage("num_routines"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream out(r.out);
    for (const Case &c : cases) {
        int id = 0, value = 0;
        std::string word;
        out >> word >> id >> value;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(value, c.result) << c.what;
    }
    std::string extra;
    EXPECT_FALSE(out >> extra) << "more results than cases";
}

// Programs that end with a runtime error or a fault after their first report.
struct Failure {
    const char *program;
    int firstReport;
    const char *message;
};

void PrintTo(const Failure &f, std::ostream *os) {
    *os << f.program;
}

class LanguageErrors : public testing::TestWithParam<Failure> {};

TEST_P(LanguageErrors, EndTheProgramWithTheirMessage) {
    const Failure &f = GetParam();
    ProgramRun r = korvaRun(programImage(f.program));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({{1, f.firstReport}}));
    EXPECT_EQ(r.err, std::string(f.message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LanguageErrors,
    testing::Values(Failure{"obj_nullex", 1, "Object does not exist"},
                    Failure{"arr_bounds", 1, "Array index out of bounds"},
                    Failure{"arr_huge", 1, "Out of memory"},     // 2^32 elements
                    Failure{"arr_negative", 1, "Out of memory"}, // Dim a(-2)
                    Failure{"data_empty", 1, "Out of data"},
                    Failure{"data_badtype", 4, "Bad data type"}, // after reading the integer before it
                    Failure{"num_modzero", 1, "Integer divide by zero"}), // after Mod(7, 2)
    [](const testing::TestParamInfo<Failure> &info) { return std::string(info.param.program); });

// ---- Korva Basic programs ----

std::string kbDir() {
    return std::string(KORVA_SOURCE_DIR) + "/tests/kb";
}

// tests/kb/NAME.kb (not the shared files of tests/kb/lib), listed when the tests are set up.
std::vector<std::string> kbPrograms() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kbDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".kb")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KbProgram : public testing::TestWithParam<std::string> {};

// A program writes its lines to stdout; NAME.out holds them (the lines' CRs removed). NAME.err,
// where there is one, holds what a failing program writes to stderr, and it must exit with 2;
// any other program must end normally. RuntimeStats reports on stderr are leak checks: all the
// reports of one program must show the same counts.
TEST_P(KbProgram, WritesItsExpectedOutput) {
    std::string base = kbDir() + "/" + GetParam();
    // An empty output is written as an empty file: a missing one is a mistake, not "no output".
    ASSERT_TRUE(std::filesystem::exists(base + ".out")) << base << ".out is missing";
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", base + ".kb"});
    std::string out = r.out;
    std::erase(out, '\r');
    EXPECT_EQ(out, readFile(base + ".out"));

    std::vector<Stats> reports;
    std::string rest;
    parseErr(r.err, reports, rest);
    for (const Stats &s : reports)
        EXPECT_EQ(s, reports[0]) << "RuntimeStats reports differ";
    if (std::filesystem::exists(base + ".err")) {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(rest, readFile(base + ".err"));
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Falling off the end shows the end box; End shows nothing.
        EXPECT_TRUE(rest == ENDED_BOX || rest.empty()) << rest;
    }
}

// The same program built without debug hooks (integer variables in registers, functions without
// frames where they need none) writes the same lines and ends the same way; its runtime error,
// which then names no line, is the last line of NAME.err without the place.
TEST_P(KbProgram, WritesTheSameWithoutDebugHooks) {
    std::string base = kbDir() + "/" + GetParam();
    std::string image = testing::TempDir() + "/kb_" + GetParam() + ".kvi";
    ProgramRun built = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "build", "-o", image, base + ".kb"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", image}, kbDir());
    std::filesystem::remove(image);
    std::string out = r.out;
    std::erase(out, '\r');
    EXPECT_EQ(out, readFile(base + ".out"));
    if (std::filesystem::exists(base + ".err")) {
        EXPECT_EQ(r.exitCode, 2);
        std::string expected = readFile(base + ".err");
        size_t place = expected.rfind(": ", expected.size() - 1);
        ASSERT_NE(place, std::string::npos);
        EXPECT_NE(r.err.find(expected.substr(place + 2)), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Kb, KbProgram, testing::ValuesIn(kbPrograms()),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

} // namespace
