// The runtime window on a real X display (Xvfb): its title, AppTitle and the close box.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

bool onPath(const std::string &tool) {
    return runCommand({"sh", "-c", "command -v " + tool}).exitCode == 0;
}

// One Xvfb server for all the tests of this file.
class XDisplay : public testing::Test {
protected:
    static inline Started server;
    static inline std::string display;

    static void SetUpTestSuite() {
        if (!onPath("Xvfb") || !onPath("xdotool"))
            return;
        // Xvfb picks a free display itself and writes its number on stdout once it is ready.
        server = startCommand({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        for (int i = 0; i < 1000; ++i) {
            std::string number = readFile(server.outFile);
            if (!number.empty() && number.back() == '\n') {
                display = ":" + number.substr(0, number.size() - 1);
                return;
            }
            usleep(10000);
        }
    }
    static void TearDownTestSuite() {
        if (server.pid > 0) {
            kill(server.pid, SIGTERM);
            finishCommand(server, 5000);
        }
    }
    void SetUp() override {
        if (display.empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }

    std::vector<std::string> xEnv() const {
        return {"DISPLAY=" + display, "SDL_VIDEODRIVER"};
    }
    ProgramRun x(const std::vector<std::string> &argv) const {
        return runCommand(argv, {}, xEnv());
    }
    // The window of a process, once it is mapped (empty if it never appears).
    std::string windowOf(int pid) const {
        for (int i = 0; i < 1000; ++i) {
            ProgramRun r = x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
            if (r.exitCode == 0 && !r.out.empty())
                return r.out.substr(0, r.out.find('\n'));
            usleep(20000);
        }
        return {};
    }
    std::string titleOf(const std::string &window) const {
        std::string name = x({"xdotool", "getwindowname", window}).out;
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
    }
    Started startGame(const std::string &program) const {
        std::string game = scratchDir("game") + "/game";
        EXPECT_EQ(runCommand({std::string(KORVA_BIN_DIR) + "/korva", "bundle", "-o", game, programImage(program)}).exitCode, 0);
        return startCommand({game}, {}, xEnv());
    }
};

TEST_F(XDisplay, ClosingTheWindowInStopEndsTheGameQuietly) {
    Started game = startGame("window_stop");
    std::string window = windowOf(game.pid);
    ASSERT_FALSE(window.empty()) << finishCommand(game, 0).err << x({"xwininfo", "-root", "-tree"}).out << display;
    EXPECT_EQ(titleOf(window), " ");
    EXPECT_EQ(x({std::string(KORVA_BIN_DIR) + "/xclose", window}).exitCode, 0);
    ProgramRun r = finishCommand(game, 20000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(XDisplay, AppTitleRenamesTheWindow) {
    Started game = startGame("window_apptitle");
    std::string window = windowOf(game.pid);
    ASSERT_FALSE(window.empty()) << finishCommand(game, 0).err;
    std::string title;
    const std::string expected = "Korva Test \u20AC caf\u00E9";
    for (int i = 0; i < 500 && (title = titleOf(window)) != expected; ++i)
        usleep(10000);
    EXPECT_EQ(title, expected);
    x({std::string(KORVA_BIN_DIR) + "/xclose", window});
    EXPECT_EQ(finishCommand(game, 20000).exitCode, 0);
}

TEST_F(XDisplay, ClosingTheWindowUnderTheHostEndsWithoutAMessage) {
    Started host = startCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage("window_stop")}, {}, xEnv());
    std::string window = windowOf(host.pid);
    ASSERT_FALSE(window.empty()) << finishCommand(host, 0).err;
    x({std::string(KORVA_BIN_DIR) + "/xclose", window});
    ProgramRun r = finishCommand(host, 20000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

} // namespace
