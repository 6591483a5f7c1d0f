// korva run --debug: the console debugger driven line by line through its standard input, as an
// editor drives it, over the Korva Basic programs of tests/kb/debug. Every exchange waits for the
// debugger's answer line; the limit on that wait only keeps a broken test from hanging.
#include "tests/programs/xdisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

extern char **environ;

namespace {

constexpr int ANSWER_LIMIT_MS = 90000;

std::string fixture(const std::string &name) {
    return std::string(KORVA_SOURCE_DIR) + "/tests/kb/debug/" + name;
}

// One debugging session: korva run --debug PROGRAM with pipes on its standard input and output;
// its standard error goes to a file. `env` entries NAME=VALUE are added, entries NAME removed.
class Session {
public:
    explicit Session(const std::string &program, const std::vector<std::string> &env = {}) {
        errFile = scratchDir("debug") + "/err";
        std::vector<std::string> envStrings;
        for (char **e = environ; *e; ++e)
            envStrings.push_back(*e);
        for (const std::string &e : env) {
            std::string name = e.substr(0, e.find('='));
            std::erase_if(envStrings,
                          [&](const std::string &s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
            if (e.find('=') != std::string::npos)
                envStrings.push_back(e);
        }
        std::vector<char *> envp;
        for (auto &s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string korva = std::string(KORVA_BIN_DIR) + "/korva";
        const char *argv[] = {korva.c_str(), "run", "--debug", program.c_str(), nullptr};

        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            dup2(err, 2);
            execve(argv[0], const_cast<char **>(argv), envp.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Session() {
        if (pid > 0 && exitCode == NOT_DONE) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
    }

    void send(const std::string &line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The debugger's next line of output, without its newline.
    std::string next() {
        for (;;) {
            size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, ANSWER_LIMIT_MS) <= 0)
                return "<no answer; stderr: " + readFile(errFile) + ">";
            char chunk[512];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return "<output ended; stderr: " + readFile(errFile) + ">";
            buffered.append(chunk, static_cast<size_t>(n));
        }
    }
    std::string ask(const std::string &command) {
        send(command);
        return next();
    }
    void interrupt() {
        kill(pid, SIGINT);
    }
    // Ends the input and waits for korva to exit: its exit code.
    int finish() {
        close(in);
        in = -1;
        for (int waited = 0; waited < ANSWER_LIMIT_MS && exitCode == NOT_DONE; waited += 10) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                usleep(10000);
        }
        return exitCode;
    }
    std::string err() const {
        return readFile(errFile);
    }

    int pid = -1;

private:
    static constexpr int NOT_DONE = -1000;
    int in = -1, out = -1;
    std::string buffered, errFile;
    int exitCode = NOT_DONE;
};

// A command and the lines that answer it (a null command: lines that come by themselves).
struct Exchange {
    const char *command;
    std::vector<std::string> answer;
};

void converse(Session &s, const std::vector<Exchange> &script) {
    for (const Exchange &e : script) {
        if (e.command)
            s.send(e.command);
        for (const std::string &expected : e.answer)
            ASSERT_EQ(s.next(), expected) << "answering " << (e.command ? e.command : "(start)");
    }
}

TEST(Debugger, StopsAtBreakpointsInALoopAndInAFunction) {
    Session s(fixture("game.kb"));
    converse(s, {
                    {nullptr, {"stopped at game.kb:9"}}, // before the first statement
                    {"break game.kb:19", {"breakpoint 1 at game.kb:19"}},
                    {"b game.kb:28", {"breakpoint 2 at game.kb:29"}}, // an empty line: the next statement's
                    {"c", {"stopped at game.kb:29"}},
                    {"p i", {"i = 1"}},
                    {"continue", {"stopped at game.kb:19 in Inner"}},
                    {"where", {"game.kb:19 in Inner", "game.kb:14 in Outer", "game.kb:29"}},
                    {"c", {"stopped at game.kb:29"}}, // the loop's next round
                    {"print i", {"i = 2"}},
                    {"delete 1", {"deleted 1"}},
                    {"delete 2", {"deleted 2"}},
                    {"delete 2", {"no breakpoint 2"}},
                    {"b nowhere.kb:3", {"no file nowhere.kb in the program"}},
                    {"b game.kb:32", {"no statement at or after game.kb:32"}},
                    {"c", {"program ended"}},
                });
    EXPECT_EQ(s.finish(), 0) << s.err();
}

TEST(Debugger, PrintsVariablesElementsAndFields) {
    Session s(fixture("game.kb"));
    converse(s, {
                    {nullptr, {"stopped at game.kb:9"}},
                    {"b game.kb:29", {"breakpoint 1 at game.kb:29"}},
                    {"c", {"stopped at game.kb:29"}},
                    {"p i", {"i = 1"}},
                    {"p speed#", {"speed# = 2.250000"}}, // the float text Str gives
                    {"p label$", {"label$ = \"start\""}},
                    {"p grid(1,2)", {"grid(1,2) = 10"}},
                    {"p grid(i, 1)", {"grid(i, 1) = 0"}},
                    {"p grid(4,1)", {"Array index out of bounds"}},
                    {"p grid(1)", {"grid has 2 dimensions"}},
                    {"p ball\\name", {"ball\\name = \"red\""}},
                    {"p ball\\y", {"ball\\y = 1.500000"}},
                    {"p ball", {"ball = [7,1.500000,\"red\"]"}}, // an object's text form
                    {"p ball\\z", {"Ball has no field z"}},
                    {"p nothing", {"no variable nothing here"}},
                    {"b game.kb:19", {"breakpoint 2 at game.kb:19"}},
                    {"c", {"stopped at game.kb:19 in Inner"}},
                    {"p k", {"k = 2"}},                      // a parameter
                    {"p half", {"half = 0.000000"}},         // a local, before its statement ran
                    {"p twice", {"no variable twice here"}}, // the caller's local
                    {"p total", {"total = 0"}},              // a global
                    {"p speed", {"speed = 2.250000"}},       // a main-program variable
                    {"quit", {"program ended"}},
                });
    EXPECT_EQ(s.finish(), 0) << s.err();
}

TEST(Debugger, StepEntersACallAndNextGoesOverOne) {
    Session s(fixture("game.kb"));
    converse(s, {
                    {nullptr, {"stopped at game.kb:9"}},
                    {"step", {"stopped at game.kb:10"}},
                    {"b game.kb:29", {"breakpoint 1 at game.kb:29"}},
                    {"c", {"stopped at game.kb:29"}},
                    {"s", {"stopped at game.kb:13 in Outer"}}, // into the call
                    {"n", {"stopped at game.kb:14 in Outer"}},
                    {"n", {"stopped at game.kb:15 in Outer"}}, // over the call of Inner
                    {"p total", {"total = 3"}},
                    {"next", {"stopped at game.kb:27"}}, // out of Outer, round two of the loop
                    {"p i", {"i = 2"}},
                    {"n", {"stopped at game.kb:29"}},
                    {"n", {"stopped at game.kb:27"}}, // over the call of Outer
                    {"q", {"program ended"}},
                });
    EXPECT_EQ(s.finish(), 0) << s.err();
}

// Stopped in A on the last line of its call in `y = B(A())`, next goes back to the caller and over
// the call of B that follows in the same statement.
TEST(Debugger, NextOnTheLastLineOfAFunctionStopsBackInTheCaller) {
    Session s(fixture("calls.kb"));
    converse(s, {
                    {nullptr, {"stopped at calls.kb:11"}},
                    {"b calls.kb:4", {"breakpoint 1 at calls.kb:4"}},
                    {"c", {"stopped at calls.kb:4 in A"}},
                    {"n", {"stopped at calls.kb:12"}},
                    {"p y", {"y = 20"}},
                    {"s", {"stopped at calls.kb:13"}},
                    {"q", {"program ended"}},
                });
    EXPECT_EQ(s.finish(), 0) << s.err();
}

// A program running a loop without end: quit, or the end of the input, ends it.
TEST(Debugger, QuitOrTheEndOfTheInputEndsARunningProgram) {
    for (bool byQuit : {true, false}) {
        Session s(fixture("calls.kb"));
        converse(s, {
                        {nullptr, {"stopped at calls.kb:11"}},
                        {"c", {}},
                    });
        if (byQuit)
            s.send("q");
        EXPECT_EQ(s.finish(), 0) << (byQuit ? "quit: " : "end of input: ") << s.err();
        EXPECT_EQ(s.next(), "program ended") << (byQuit ? "quit" : "end of input");
    }
}

TEST(Debugger, ARuntimeErrorStopsAtItsLineWithTheProgramStillReadable) {
    Session s(fixture("error.kb"));
    converse(s, {
                    {nullptr, {"stopped at error.kb:2"}},
                    {"c", {"error at error.kb:7: Array index out of bounds"}},
                    {"p j", {"j = 3"}},
                    {"p word$", {"word$ = \"cells\""}},
                    {"p cells(2)", {"cells(2) = 6"}},
                    {"bt", {"error.kb:7 in Fill", "error.kb:11"}},
                    {"c", {"program ended"}},
                });
    EXPECT_EQ(s.finish(), 2) << s.err();
}

TEST(Debugger, CtrlCPausesARunningProgramAtItsNextStatement) {
    Session s(fixture("window.kb"));
    converse(s, {
                    {nullptr, {"stopped at window.kb:2"}},
                    {"b window.kb:8", {"breakpoint 1 at window.kb:8"}},
                    {"c", {"stopped at window.kb:8"}},
                    {"delete 1", {"deleted 1"}},
                    {"c", {}},
                });
    s.interrupt();
    // The loop has one statement: wherever the interrupt finds the program, it stops there.
    EXPECT_EQ(s.next(), "stopped at window.kb:8");
    int x = 0;
    EXPECT_EQ(sscanf(s.ask("p x").c_str(), "x = %d", &x), 1);
    EXPECT_GE(x, 1); // it ran on after the breakpoint
    EXPECT_EQ(s.ask("q"), "program ended");
    EXPECT_EQ(s.finish(), 0) << s.err();
}

TEST(Debugger, TheEndOfItsInputEndsTheProgram) {
    Session s(fixture("game.kb"));
    EXPECT_EQ(s.next(), "stopped at game.kb:9");
    EXPECT_EQ(s.ask("frobnicate"), "unknown command: frobnicate");
    s.send("p label");
    EXPECT_EQ(s.finish(), 0) << s.err();
    EXPECT_EQ(s.next(), "label = \"\"");
    EXPECT_EQ(s.next(), "program ended");
}

// While paused, the program's window stays mapped and painted, and its close box still ends it.
TEST_F(XDisplay, DebuggerPausedProgramKeepsItsWindow) {
    Session s(fixture("window.kb"), xEnv());
    converse(s, {
                    {nullptr, {"stopped at window.kb:2"}},
                    {"b window.kb:8", {"breakpoint 1 at window.kb:8"}},
                    {"c", {"stopped at window.kb:8"}}, // after the frame was shown
                });
    ProgramRun shown = windowOf(s.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << s.err();
    std::string window = firstLine(shown.out);
    EXPECT_NE(x({"xwininfo", "-id", window}).out.find("Map State: IsViewable"), std::string::npos);
    EXPECT_EQ(pixelOnceItIs(window, 20, 20, "0080ff"), "0080ff");
    // Each command wakes the paused program's window, which paints itself again.
    EXPECT_EQ(s.ask("p x"), "x = 0");
    EXPECT_EQ(pixelOnceItIs(window, 20, 20, "0080ff"), "0080ff");
    EXPECT_EQ(askToClose(window), 0);
    EXPECT_EQ(s.next(), "program ended");
    EXPECT_EQ(s.finish(), 0) << s.err();
}

} // namespace
