// Running ProgramImages the way users run programs: under `korva run` (the development host) or as
// a bundled standalone game.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string out; // stdout: with --trace, one line per debug hook
    std::string err; // stderr: error texts, message boxes, RuntimeStats
};

// Path of the image built from tests/programs/NAME.c.
std::string programImage(const std::string &name);
// A fresh empty directory for one test (removed when the test binary exits).
std::string scratchDir(const std::string &name);

// korva run --trace IMAGE (extra arguments go before the image). `cwd` empty: the build directory.
ProgramRun korvaRun(const std::string &image, const std::vector<std::string> &extra = {}, const std::string &cwd = {});
// Bundles the image into a standalone game and runs it.
ProgramRun runGame(const std::string &image, const std::string &cwd = {});
// Runs any command line (argv[0] is searched on PATH), with `env` added to the environment.
ProgramRun runCommand(const std::vector<std::string> &argv, const std::string &cwd = {},
                      const std::vector<std::string> &env = {});

// A command running in the background.
struct Started {
    int pid = -1;
    std::string outFile, errFile;
};
// Starts a command; `env` entries NAME=VALUE are added, entries NAME alone are removed.
Started startCommand(const std::vector<std::string> &argv, const std::string &cwd = {},
                     const std::vector<std::string> &env = {});
// Waits for it, at most `timeoutMs` (then kills it and reports exit code -1).
ProgramRun finishCommand(const Started &started, int timeoutMs = 60000);

// Writes and reads whole files.
void writeFile(const std::string &path, const std::string &bytes);
std::string readFile(const std::string &path);

// "debugStmt A B" lines for a list of (A, B) pairs, as --trace prints them.
std::string stmts(const std::vector<std::pair<int, int>> &pairs);

// The checks of tests/programs/PROGRAM.c (check() in korva.h) that failed in a run's trace, one a
// line, each naming its call: "img_basics.c:21: check(_fimageheight(a), 17); gave 18, expected
// 17"; "" when every check held. Trace lines that are no failed check are kept as they are.
std::string failedChecks(const ProgramRun &run, const std::string &program);
// Success when the run's trace is only the end mark of ran_to_end() (korva.h): every check held,
// nothing else was reported and the program ran to its end; else a failure that lists
// failedChecks and says whether the end mark was missing. EXPECT_TRUE(checksHeld(run, "img_basics")).
testing::AssertionResult checksHeld(const ProgramRun &run, const std::string &program);
