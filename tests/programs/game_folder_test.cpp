// A standalone game as a player meets it: started from anywhere, it runs in the folder of its
// executable.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>


namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

// Bundles the Korva Basic source `text` as DIR/game (the source is DIR/game.kb).
void bundleSource(const std::string &dir, const std::string &text, const std::vector<std::string> &flags = {}) {
    writeFile(dir + "/game.kb", text);
    std::vector<std::string> argv{KORVA, "bundle"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-o", dir + "/game", dir + "/game.kb"});
    ProgramRun made = runCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(GameFolder, AGameStartedElsewhereReadsAndWritesBesideItself) {
    std::string dir = scratchDir("folder");
    writeFile(dir + "/level.txt", "first level\r\n");
    bundleSource(dir, "f = ReadFile(\"level.txt\")\n"
                      "name$ = ReadLine(f)\n"
                      "CloseFile f\n"
                      "out = WriteFile(\"scores.txt\")\n"
                      "WriteLine out, name$ + \" read\"\n"
                      "CloseFile out\n");
    ProgramRun r = runCommand({dir + "/game"}, "/");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/scores.txt"), "first level read\r\n");
}

} // namespace

namespace {

// A runtime error ends a game with status 2 and its message on stderr; bundled with --debug, the
// message names the statement's file and line (in an included file, inside a function, a
// program's own DebugStmt report notwithstanding).
TEST(GameFolder, ARuntimeErrorIsReportedOnStderr) {
    const std::string source = "Include \"lib/maths.kb\"\n"
                               "DebugStmt 9000, 1\n"
                               "x = Halve(8)\n"
                               "zero = 0\n"
                               "y = Share(1, zero)\n";
    const std::string maths = "Function Halve(n)\n"
                              "\tReturn n / 2\n"
                              "End Function\n"
                              "\n"
                              "Function Share(a, b)\n"
                              "\tReturn a / b\n"
                              "End Function\n";
    for (bool debug : {false, true}) {
        std::string dir = scratchDir("failing");
        runCommand({"mkdir", dir + "/lib"});
        writeFile(dir + "/lib/maths.kb", maths);
        bundleSource(dir, source, debug ? std::vector<std::string>{"--debug"} : std::vector<std::string>{});
        ProgramRun r = runCommand({dir + "/game"});
        EXPECT_EQ(r.exitCode, 2) << debug;
        EXPECT_EQ(r.out, "") << debug;
        EXPECT_EQ(r.err, debug ? "lib/maths.kb:6: Integer divide by zero\n" : "Integer divide by zero\n");
    }
}

} // namespace
