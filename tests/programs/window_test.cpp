// The runtime window on a real X display (Xvfb): its title, AppTitle and the close box.
//
// Under ctest every test here uses the one server that the fixture XServer starts
// (tests/tools/xserver.sh), named in the file $KORVA_XSERVER_FILE; run by hand, the test program
// starts one of its own. The tests wait for what they expect by listening to the server's events
// (tests/tools/xwait), never by looking again and again.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const std::string xserverScript = std::string(KORVA_SOURCE_DIR) + "/tests/tools/xserver.sh";

std::string tool(const std::string &name) {
    return std::string(KORVA_BIN_DIR) + "/" + name;
}

// The first line of a tool's output, without its newline.
std::string firstLine(const std::string &out) {
    return out.substr(0, out.find('\n'));
}

class XDisplay : public testing::Test {
protected:
    static inline std::string display;
    static inline std::string ownServer; // the file of the server this program started itself

    static void SetUpTestSuite() {
        std::string file;
        if (const char *shared = std::getenv("KORVA_XSERVER_FILE")) {
            file = shared;
        } else {
            ownServer = file = scratchDir("xserver") + "/server";
            runCommand({"sh", xserverScript, "start", file});
        }
        std::istringstream(readFile(file)) >> display;
    }
    static void TearDownTestSuite() {
        if (!ownServer.empty())
            runCommand({"sh", xserverScript, "stop", ownServer});
    }
    void SetUp() override {
        if (display.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        if (access(tool("xwait").c_str(), X_OK) != 0 || access(tool("xclose").c_str(), X_OK) != 0)
            GTEST_SKIP() << "xwait and xclose are not built (the X client library is missing)";
    }

    std::vector<std::string> xEnv() const {
        return {"DISPLAY=" + display, "SDL_VIDEODRIVER"};
    }
    // Runs an X tool. Its limit is above xwait's own, so that a wait that fails says why.
    ProgramRun x(const std::vector<std::string> &argv) const {
        return finishCommand(startCommand(argv, {}, xEnv()), 90000);
    }
    // Waits until process `pid` shows its window; the window's id is the first line of `out`.
    ProgramRun windowOf(int pid) const {
        return x({tool("xwait"), "window", std::to_string(pid)});
    }
    std::string titleOf(const std::string &window) const {
        return firstLine(x({tool("xwait"), "title", window}).out);
    }
    // The window's title once it is `expected` (or the last one seen, when it never becomes that).
    std::string titleOnceItIs(const std::string &window, const std::string &expected) const {
        return firstLine(x({tool("xwait"), "title", window, expected}).out);
    }
    int askToClose(const std::string &window) const {
        return x({tool("xclose"), window}).exitCode;
    }
    Started startGame(const std::string &program) const {
        std::string game = scratchDir("game") + "/game";
        EXPECT_EQ(runCommand({tool("korva"), "bundle", "-o", game, programImage(program)}).exitCode, 0);
        return startCommand({game}, {}, xEnv());
    }
};

TEST_F(XDisplay, ClosingTheWindowInStopEndsTheGameQuietly) {
    Started game = startGame("window_stop");
    ProgramRun shown = windowOf(game.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(game, 0).err
                                 << x({"xwininfo", "-root", "-tree"}).out << display;
    std::string window = firstLine(shown.out);
    EXPECT_EQ(titleOf(window), " ");
    EXPECT_EQ(askToClose(window), 0);
    ProgramRun r = finishCommand(game);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(XDisplay, AppTitleRenamesTheWindow) {
    Started game = startGame("window_apptitle");
    ProgramRun shown = windowOf(game.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(game, 0).err;
    std::string window = firstLine(shown.out);
    const std::string expected = "Korva Test \u20AC caf\u00E9";
    EXPECT_EQ(titleOnceItIs(window, expected), expected);
    askToClose(window);
    EXPECT_EQ(finishCommand(game).exitCode, 0);
}

TEST_F(XDisplay, ClosingTheWindowUnderTheHostEndsWithoutAMessage) {
    Started host = startCommand({tool("korva"), "run", "--trace", programImage("window_stop")}, {}, xEnv());
    ProgramRun shown = windowOf(host.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(host, 0).err;
    askToClose(firstLine(shown.out));
    ProgramRun r = finishCommand(host);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

} // namespace
