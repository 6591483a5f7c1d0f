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

namespace {

// Under the host, the window fits the game: a 640 x 480 windowed mode makes it 640 x 480, centred
// on the 1024 x 768 screen, EndGraphics gives it the runtime's 320 x 320 again (centred), and it
// carries the source file's name until the program sets a title.
TEST_F(XDisplay, TheHostWindowFitsTheGame) {
    std::string dir = scratchDir("fit");
    writeFile(dir + "/fit.kb", "Graphics 640, 480\n"
                               "WaitKey\n"
                               "AppTitle \"Fitted\"\n"
                               "EndGraphics\n"
                               "WaitKey\n");
    Started run = startCommand({tool("korva"), "run", dir + "/fit.kb"}, dir, xEnv());
    ProgramRun shown = windowOf(run.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
    std::string window = firstLine(shown.out);
    EXPECT_EQ(titleOnceItIs(window, "fit.kb"), "fit.kb");
    EXPECT_EQ(firstLine(x({tool("xwait"), "size", window, "640", "480"}).out), "640 480 192 144");
    EXPECT_EQ(x({"xdotool", "windowfocus", "--sync", window}).exitCode, 0);
    EXPECT_EQ(x({"xdotool", "key", "space"}).exitCode, 0);
    EXPECT_EQ(titleOnceItIs(window, "Fitted"), "Fitted");
    EXPECT_EQ(firstLine(x({tool("xwait"), "size", window, "320", "320"}).out), "320 320 352 224");
    askToClose(window);
    ProgramRun r = finishCommand(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

} // namespace
