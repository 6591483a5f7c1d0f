// The runtime window on a real X display (Xvfb): its title, AppTitle and the close box.
#include "tests/programs/xdisplay.h"

namespace {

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
