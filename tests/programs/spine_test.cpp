// How programs run and end: under the development host and as bundled standalone games.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

namespace {

// Text expected on the host's stderr after the end_returns program finishes; the strings test
// expects it after the runtime statistics, while end_end expects an empty stderr.
const char *ENDED_BOX = "Program End: Program has ended\n";

TEST(Programs, StringRoutinesFromCompiledCode) {
    ProgramRun r = korvaRun(programImage("strings"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each pair is a statement number and the value it reported, in strings.c order. For example,
    // {5, -12} is the integer read from " -12abc", {7, 1} shows that byte 0xC8 compares above "A",
    // and {10, 30} is 1.5e1 times 2.
    EXPECT_EQ(r.out, stmts({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, -12}, {6, -1}, {7, 1}, {8, 0}, {9, 0}, {10, 30}}));
    // Every temporary was released by the routines that took it.
    EXPECT_EQ(r.err, std::string("Active strings:0\nActive objects:0\nUnreleased Objects:0\n") + ENDED_BOX);
}

// Holds one program's expected behaviour under the host only; the test derives the standalone
// game's expected exit status and stderr from hostExit and hostErr.
struct Ending {
    const char *program;
    std::string trace;      // what ran before the end
    // The value 2 marks a runtime error or fault; the test treats any other value as a clean end
    // for the game.
    int hostExit;           // korva run
    std::string hostErr;    // korva run's stderr
};

// GoogleTest finds this by argument lookup in the same namespace, so failure messages name the
// program instead of dumping the struct's bytes.
void PrintTo(const Ending &e, std::ostream *os) {
    *os << e.program;
}

class Endings : public testing::TestWithParam<Ending> {};

TEST_P(Endings, UnderTheHostAndAsAGame) {
    const Ending &e = GetParam();
    ProgramRun host = korvaRun(programImage(e.program));
    EXPECT_EQ(host.exitCode, e.hostExit) << host.err;
    EXPECT_EQ(host.out, e.trace);
    EXPECT_EQ(host.err, e.hostErr);

    // A standalone game shows no box; a runtime error or fault goes to its stderr, as the host
    // reports it without a source, and makes its exit status 2.
    bool failed = e.hostExit == 2;
    ProgramRun game = runGame(programImage(e.program));
    // The game's status is derived rather than copied, so a host status of 0 from end_error_empty
    // still expects 0 from the game.
    EXPECT_EQ(game.exitCode, failed ? 2 : 0) << game.err;
    EXPECT_EQ(game.out, "");
    // On a failure the game's stderr must match the host's text exactly. For example, end_divide
    // gives "Integer divide by zero\n" in both.
    EXPECT_EQ(game.err, failed ? e.hostErr : "");
}

// The name generator makes each case's name its program name, such as end_divide, so every program
// name must be a valid test identifier.
INSTANTIATE_TEST_SUITE_P(
    Programs, Endings,
    testing::Values(Ending{"end_returns", stmts({{1, 1}}), 0, ENDED_BOX},
                    Ending{"end_end", stmts({{1, 1}}), 0, ""},
                    Ending{"end_error", stmts({{1, 1}}), 2, "Custom failure\n"},
                    Ending{"end_error_empty", "", 0, ""},
                    Ending{"end_null_write", stmts({{1, 1}}), 2, "Illegal memory address\n"},
                    Ending{"end_ud2", stmts({{1, 1}}), 2, "Illegal instruction\n"},
                    Ending{"end_divide", stmts({{1, 1}}), 2, "Integer divide by zero\n"},
                    Ending{"end_divide_memory", stmts({{1, 1}}), 2, "Integer divide by zero\n"},
                    Ending{"end_divide_byte", stmts({{1, 1}}), 2, "Integer divide by zero\n"},
                    Ending{"end_divide_overflow", stmts({{1, 1}}), 2, "Unknown runtime exception\n"},
                    Ending{"end_breakpoint", stmts({{1, 1}}), 2, "Unknown runtime exception\n"},
                    Ending{"end_privileged", stmts({{1, 1}}), 2, "Unknown runtime exception\n"},
                    Ending{"end_recursion", stmts({{1, 1}}), 2, "Stack overflow!\n"}),
    [](const testing::TestParamInfo<Ending> &info) { return std::string(info.param.program); });

} // namespace

namespace {

TEST(Programs, RunInSinglePrecisionAndAnyStackAlignment) {
    ProgramRun r = korvaRun(programImage("cpu_state"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The pairs follow the order in which the program reports them, not numeric statement order,
    // because the expected output is compared as one string.
    EXPECT_EQ(r.out, stmts({{1, 0x003F}, {2, 0}, {3, 0x003F}, {14, 0}, {24, 0}, {18, 0}, {28, 0}, {22, 0}, {32, 0}}));
}

} // namespace

namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

TEST(Linking, UnknownSymbolIsNamed) {
    ProgramRun host = korvaRun(programImage("link_unknown"));
    EXPECT_EQ(host.exitCode, 4);
    EXPECT_EQ(host.out, "");
    EXPECT_EQ(host.err, "Can't find symbol: _fnosuchcommand\n");

    // The two runners disagree on a missing symbol: the host exits with 4, while the game exits
    // with 0 and adds an "Error: " prefix.
    ProgramRun game = runGame(programImage("link_unknown"));
    EXPECT_EQ(game.exitCode, 0);
    EXPECT_EQ(game.err, "Error: Can't find symbol: _fnosuchcommand\n");
}

// Overwrites four bytes in place, least significant first, so the caller must ensure at + 4 <=
// s.size().
void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(Linking, BadImagesAreRefused) {
    const std::string good = readFile(programImage("end_returns"));
    ASSERT_GT(good.size(), 16u);
    // Reads the code size from the first two bytes, little-endian. For example, bytes 0x34 0x01
    // give 308.
    uint32_t codeSize = static_cast<uint8_t>(good[0]) | static_cast<uint8_t>(good[1]) << 8;
    std::string hugeCode = good, hugeSymbols = good, relocOutside = good;
    put32(hugeCode, 0, 0x7FFFFFF0);
    // The symbol count is placed right after the 4-byte size field and the code, at offset 4 +
    // codeSize.
    put32(hugeSymbols, 4 + codeSize, 0x10000000);
    // The image ends with an empty absolute table after the relative record of the call of
    // __kvDebugStmt: move that field so that it straddles the end of the code.
    ASSERT_EQ(good.substr(good.size() - 4), std::string(4, '\0'));
    // A 4-byte field at codeSize - 2 covers offsets codeSize - 2 through codeSize + 1, so it
    // extends two bytes past the code.
    put32(relocOutside, good.size() - 8, codeSize - 2);
    const std::pair<const char *, std::string> images[] = {
        {"empty", ""},
        {"garbage", "this is not a program image"},
        {"truncated", good.substr(0, good.size() - 3)},
        {"code larger than the image", hugeCode},
        {"symbol count larger than the data", hugeSymbols},
        {"relocation field outside the code", relocOutside},
    };
    // Every case reuses the same path, and each writeFile replaces the previous image before both
    // runners read it.
    for (auto &[what, bytes] : images) {
        std::string file = scratchDir("image") + "/bad.kvi";
        writeFile(file, bytes);
        ProgramRun game = runGame(file);
        // The game reports any bad image with one fixed message and status 255. The host exits
        // with 4 and includes the reason, so only a substring is checked.
        EXPECT_EQ(game.exitCode, 255) << what;
        EXPECT_EQ(game.err, "Error: Unable to run Korva Basic module\n") << what;
        ProgramRun host = korvaRun(file);
        EXPECT_EQ(host.exitCode, 4) << what;
        EXPECT_NE(host.err.find("is not a valid program image: "), std::string::npos) << what << ": " << host.err;
    }
}

TEST(Linking, AGameWithoutAProgramCannotRun) {
    ProgramRun game = runCommand({std::string(KORVA_BIN_DIR) + "/korva-game"});
    EXPECT_EQ(game.exitCode, 255);
    EXPECT_EQ(game.err, "Error: Unable to run Korva Basic module\n");
}

TEST(KorvaTool, ImageRejectsWhatIsNotAnObject) {
    std::string dir = scratchDir("objects");
    writeFile(dir + "/notes.o", "plain text");
    ProgramRun r = runCommand({KORVA, "image", "-o", dir + "/x.kvi", dir + "/notes.o"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korva: " + dir + "/notes.o: not an ELF file\n");
}

TEST(KorvaTool, SymbolsListsTheCommandSetInOrder) {
    ProgramRun r = runCommand({KORVA, "symbols"});
    EXPECT_EQ(r.exitCode, 0);
    // Newlines on both sides match whole lines only, so a longer name starting with "End" does not
    // count. A name on the first line would not be found at all.
    EXPECT_NE(r.out.find("\nEnd\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n_kvStrConst\n"), std::string::npos);
    EXPECT_LT(r.out.find("\nEnd\n"), r.out.find("\n_kvStrConst\n"));
}

TEST(KorvaTool, TraceShowsEveryDebugHook) {
    ProgramRun r = korvaRun(programImage("debug_hooks"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "debugEnter 1 -2 3\ndebugStmt -5 2147483647\ndebugLeave\n");
    // Without --trace the hooks print nothing.
    ProgramRun quiet = runCommand({KORVA, "run", programImage("debug_hooks")});
    EXPECT_EQ(quiet.out, "");
}

} // namespace

namespace {

TEST(Startup, AWindowThatCannotOpenIsReportedToTheHostOnly) {
    // Setting SDL's driver variable to a driver that does not exist makes window creation fail
    // before the program runs.
    const std::vector<std::string> noVideo{"SDL_VIDEODRIVER=no-such-driver"};
    ProgramRun host = runCommand({KORVA, "run", "--trace", programImage("end_returns")}, {}, noVideo);
    EXPECT_EQ(host.exitCode, 3);
    EXPECT_EQ(host.out, "");
    EXPECT_EQ(host.err, "Error initializing program\n");

    std::string game = scratchDir("game") + "/game";
    // ASSERT stops the test if bundling fails, because the standalone run below needs the
    // executable.
    ASSERT_EQ(runCommand({KORVA, "bundle", "-o", game, programImage("end_returns")}).exitCode, 0);
    ProgramRun standalone = runCommand({game}, {}, noVideo);
    // A bundled game hides the startup failure completely: it exits with 0 and writes nothing to
    // either stream.
    EXPECT_EQ(standalone.exitCode, 0);
    EXPECT_EQ(standalone.out + standalone.err, "");
}

} // namespace
