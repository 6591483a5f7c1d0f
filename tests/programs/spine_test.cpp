// How programs run and end: under the development host and as bundled standalone games.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

namespace {

const char *ENDED_BOX = "Program End: Program has ended\n";

TEST(Programs, StringRoutinesFromCompiledCode) {
    ProgramRun r = korvaRun(programImage("strings"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, -12}, {6, -1}, {7, 1}, {8, 0}, {9, 0}, {10, 30}}));
    // Every temporary was released by the routines that took it.
    EXPECT_EQ(r.err, std::string("Active strings:0\nActive objects:0\nUnreleased Objects:0\n") + ENDED_BOX);
}

struct Ending {
    const char *program;
    std::string trace;      // what ran before the end
    int hostExit;           // korva run
    std::string hostErr;    // korva run's stderr
};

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

    // A standalone game shows nothing and exits 0 whatever ended the program.
    ProgramRun game = runGame(programImage(e.program));
    EXPECT_EQ(game.exitCode, 0) << game.err;
    EXPECT_EQ(game.out, "");
    EXPECT_EQ(game.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Endings,
    testing::Values(Ending{"end_returns", stmts({{1, 1}}), 0, ENDED_BOX},
                    Ending{"end_end", stmts({{1, 1}}), 0, ""},
                    Ending{"end_error", stmts({{1, 1}}), 2, "Custom failure\n"},
                    Ending{"end_error_empty", "", 0, ""},
                    Ending{"end_null_write", stmts({{1, 1}}), 2, "Illegal memory address\n"},
                    Ending{"end_ud2", stmts({{1, 1}}), 2, "Illegal instruction\n"},
                    Ending{"end_divide", stmts({{1, 1}}), 2, "Integer divide by zero\n"},
                    Ending{"end_recursion", stmts({{1, 1}}), 2, "Stack overflow!\n"}),
    [](const testing::TestParamInfo<Ending> &info) { return std::string(info.param.program); });

} // namespace

namespace {

TEST(Programs, RunInSinglePrecisionAndAnyStackAlignment) {
    ProgramRun r = korvaRun(programImage("cpu_state"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0x003F}, {2, 0}, {3, 0x003F}, {14, 0}, {24, 0}, {18, 0}, {28, 0}, {22, 0}, {32, 0}}));
}

} // namespace
