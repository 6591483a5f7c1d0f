/*
 * Runs compiled programs as child processes and collects what they print. startCommand forks and
 * execs with stdin from /dev/null and stdout and stderr sent to files in a fresh scratch
 * directory. finishCommand polls for the exit, kills the child on timeout, then reads those files
 * into a ProgramRun; runCommand, korvaRun and runGame chain the two. Every scratch directory sits
 * under one temporary root, made on first use and removed at exit. failedChecks and checksHeld
 * turn a --trace transcript into messages naming the source statement of each failed check.
 */
#include "tests/programs/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// Lets the child's environment start as a copy of the test binary's own.
extern char **environ;

namespace {

std::string slurpFd(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

std::string &scratchRoot() {
    // Runs once, on the first call; mkdtemp fills in the XXXXXX of tmpl.
    static std::string root = [] {
        char tmpl[] = "/tmp/korva-test-XXXXXX";
        std::string r = mkdtemp(tmpl);
        // atexit takes a plain function, so the lambda cannot capture `r`; a static copy is what
        // it can reach.
        static std::string cleanup = r;
        atexit([] { std::system(("rm -rf '" + cleanup + "'").c_str()); });
        return r;
    }();
    return root;
}

} // namespace

std::string programImage(const std::string &name) {
    return std::string(KORVA_PROGRAM_DIR) + "/" + name + ".kvi";
}

std::string scratchDir(const std::string &name) {
    // Numbers make names unique within one run: two calls scratchDir("run") give run-1 and run-2.
    static int counter = 0;
    std::string dir = scratchRoot() + "/" + name + "-" + std::to_string(++counter);
    mkdir(dir.c_str(), 0755);
    return dir;
}

Started startCommand(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &env) {
    // stdout and stderr go to files: a pipe could fill while the child blocks in a message box.
    Started started;
    std::string dir = scratchDir("run");
    started.outFile = dir + "/out";
    started.errFile = dir + "/err";
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.push_back(*e);
    // Each entry first drops any inherited variable of the same name, compared by the prefix
    // "NAME=". It is then appended only if it has an '=', so "FOO" alone just removes FOO.
    for (const std::string &e : env) {
        std::string name = e.substr(0, e.find('='));
        std::erase_if(envStrings, [&](const std::string &s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
        if (e.find('=') != std::string::npos)
            envStrings.push_back(e);
    }
    // These pointers point into envStrings and argv, which stay alive until execvpe copies them.
    std::vector<char *> envp, args;
    for (auto &s : envStrings)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);
    for (auto &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Exit codes 126 for a directory that cannot be entered and 127 for a command that could
        // not start tell the two failures apart in exitCode.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    started.pid = pid;
    return started;
}

ProgramRun finishCommand(const Started &started, int timeoutMs) {
    ProgramRun run;
    int status = 0;
    bool exited = false;
    // Polls every 10 ms, counting only the sleeps, so the default 60000 allows up to 6001 polls.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (waitpid(started.pid, &status, WNOHANG) == started.pid) {
            exited = true;
            break;
        }
        usleep(10000);
    }
    if (!exited) {
        // The blocking waitpid after SIGKILL reaps the child so no zombie is left.
        kill(started.pid, SIGKILL);
        waitpid(started.pid, &status, 0);
        run.exitCode = -1;
    } else {
        // A child ended by a signal reports 128 plus its number, e.g. SIGSEGV (11) gives 139.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readFile(started.outFile);
    run.err = readFile(started.errFile);
    return run;
}

ProgramRun runCommand(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &env) {
    return finishCommand(startCommand(argv, cwd, env));
}

ProgramRun korvaRun(const std::string &image, const std::vector<std::string> &extra, const std::string &cwd) {
    std::vector<std::string> argv{std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace"};
    // Extra options go after --trace and before the image path, e.g. korva run --trace
    // --fullscreen IMAGE.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    return runCommand(argv, cwd);
}

ProgramRun runGame(const std::string &image, const std::string &cwd) {
    std::string game = scratchDir("game") + "/game";
    ProgramRun made = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "bundle", "-o", game, image});
    // A failed bundle returns its own run, so the caller sees the bundler's error text.
    if (made.exitCode != 0)
        return made;
    return runCommand({game}, cwd);
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string stmts(const std::vector<std::pair<int, int>> &pairs) {
    std::ostringstream s;
    for (auto [a, b] : pairs)
        s << "debugStmt " << a << " " << b << "\n";
    return s.str();
}

namespace {

// A value as a check shows it: in decimal, and in hexadecimal too where that is how colours and
// bit masks read.
std::string shown(int value) {
    std::string s = std::to_string(value);
    // Small values stay decimal; e.g. 65280 shows as "65280 (0xFF00)", and -256 as "-256
    // (0xFFFFFF00)" through the unsigned cast.
    if (value > 255 || value < -255) {
        char hex[16];
        snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(value));
        s += std::string(" (") + hex + ")";
    }
    return s;
}

// The statement that starts on line `line` of `lines` (1-based), its lines joined.
std::string statementAt(const std::vector<std::string> &lines, int line) {
    std::string text;
    // Joins at most 12 lines, each with its leading spaces and tabs stripped, stopping at the
    // first that holds a ';'.
    for (size_t i = static_cast<size_t>(line) - 1; i < lines.size() && i < static_cast<size_t>(line) + 11; ++i) {
        std::string part = lines[i];
        part.erase(0, part.find_first_not_of(" \t"));
        text += (text.empty() ? "" : " ") + part;
        if (part.find(';') != std::string::npos)
            break;
    }
    return text;
}

} // namespace

std::string failedChecks(const ProgramRun &run, const std::string &program) {
    std::vector<std::string> source;
    std::istringstream file(readFile(std::string(KORVA_SOURCE_DIR) + "/tests/programs/" + program + ".c"));
    for (std::string line; std::getline(file, line);)
        source.push_back(line);

    std::vector<std::string> trace;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        trace.push_back(line);
    // (A, B) of a "debugStmt A B" line.
    auto hook = [&](size_t i, int &a, int &b) {
        return i < trace.size() && sscanf(trace[i].c_str(), "debugStmt %d %d", &a, &b) == 2;
    };

    std::string failed;
    // A failed check is an optional "debugStmt 0 B" index line, then "debugStmt L given" and
    // "debugStmt -L expected". For example "0 3", "21 18", "-21 17" becomes "NAME.c:21: statement
    // [3] gave 18, expected 17". Setting i to at+1 makes the loop's ++i skip the consumed lines.
    for (size_t i = 0; i < trace.size(); ++i) {
        int a, b, line, given, back, expected;
        size_t at = i;
        std::string index;
        if (hook(at, a, b) && a == 0) {
            index = "[" + std::to_string(b) + "] ";
            ++at;
        }
        if (hook(at, line, given) && line > 0 && hook(at + 1, back, expected) && back == -line) {
            // A line number past the source's end shows the statement as "?".
            std::string statement = static_cast<size_t>(line) <= source.size() ? statementAt(source, line) : "?";
            failed += program + ".c:" + std::to_string(line) + ": " + statement + " " + index + "gave " + shown(given) +
                      ", expected " + shown(expected) + "\n";
            i = at + 1;
        } else {
            failed += trace[i] + "\n";
        }
    }
    return failed;
}

testing::AssertionResult checksHeld(const ProgramRun &run, const std::string &program) {
    // The program's last act is ran_to_end() (korva.h): without it an early exit with status 0
    // and an empty trace would pass.
    const std::string end = "debugStmt 0 -1\n";
    // The trace must end with exactly the end mark; only then is it cut off, so failedChecks sees
    // the lines before it.
    bool ended = run.out.size() >= end.size() && run.out.compare(run.out.size() - end.size(), end.size(), end) == 0;
    ProgramRun checked = run;
    if (ended)
        checked.out.resize(run.out.size() - end.size());
    std::string failed = failedChecks(checked, program);
    if (failed.empty() && ended)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "failed checks of " << program << ".c:\n"
                                       << failed << (ended ? "" : "(it did not run to its end: no ran_to_end())\n");
}
