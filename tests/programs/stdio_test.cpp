// `korva run --stdio`: a text program's console on standard output and input, for a terminal, a
// pipe or a test.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

const char *HELLO = "name$ = Input(\"What is your name? \")\n"
                    "Print \"Hello, \" + name$ + \"!\"\n"
                    "Write \"no line end\"\n"
                    "Print\n"
                    "more$ = Input(\"More? \")\n"
                    "Print \"[\" + more$ + \"]\"\n"
                    "End\n";

// Input takes a line from stdin, its prompt shows on stdout with Print and Write; once stdin has
// ended, Input gives "". Text travels as UTF-8 (the program's strings are Windows-1252).
TEST(Stdio, InputReadsStdinAndTheConsoleWritesStdout) {
    std::string dir = scratchDir("stdio");
    writeFile(dir + "/hello.kb", HELLO);
    const std::pair<const char *, const char *> cases[] = {
        {"Ann\\n", "What is your name? Hello, Ann!\nno line end\nMore? []\n"},
        {"Zo\\303\\253\\r\\nyes", "What is your name? Hello, Zo\303\253!\nno line end\nMore? [yes]\n"},
    };
    for (auto [typed, shown] : cases) {
        ProgramRun r =
            runCommand({"sh", "-c", "printf '" + std::string(typed) + "' | '" + KORVA + "' run --stdio hello.kb"}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, shown);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Stdio, WithoutTheFlagTheConsoleIsTheWindowAlone) {
    std::string dir = scratchDir("nostdio");
    writeFile(dir + "/print.kb", "Print \"only in the window\"\nEnd\n");
    ProgramRun r = runCommand({KORVA, "run", "print.kb"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
}

} // namespace
