// What graphics programs show on a real display (Xvfb, 1024 x 768 at 24 bits), pixels compared.
#include "tests/programs/xdisplay.h"

namespace {

class XDisplayGraphics : public XDisplay {};

// Windowed (under the host), the window keeps its size and the 640 x 480 front buffer is
// stretched over it.
TEST_F(XDisplayGraphics, AWindowedFrameIsStretchedOverTheWindow) {
    Started game = startCommand({tool("korva"), "run", programImage("gfx_window")}, {}, xEnv());
    ProgramRun shown = windowOf(game.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(game, 0).err;
    std::string window = firstLine(shown.out);
    EXPECT_EQ(sizeOf(window), "320 320");
    EXPECT_EQ(pixelOnceItIs(window, 40, 160, "00ff00"), "00ff00");  // left half
    EXPECT_EQ(pixelOnceItIs(window, 240, 60, "ff0000"), "ff0000");  // top-right quarter
    EXPECT_EQ(pixelOnceItIs(window, 240, 260, "0000ff"), "0000ff"); // bottom-right quarter
    askToClose(window);
    ProgramRun r = finishCommand(game);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
}

struct FullScreenCase {
    int number;
    int barHeight; // black above and below the picture on the 1024 x 768 display
};

class XDisplayFullScreen : public XDisplay, public testing::WithParamInterface<FullScreenCase> {};

// Full screen (the standalone game), the classic modes are shown scaled on the desktop-sized window, keeping their
// aspect with black bars.
TEST_P(XDisplayFullScreen, ClassicModesAreShownScaled) {
    std::string dir = scratchDir("fullscreen");
    writeFile(dir + "/case", std::to_string(GetParam().number));
    std::string game = scratchDir("game") + "/game";
    ASSERT_EQ(runCommand({tool("korva"), "bundle", "-o", game, programImage("gfx_fullscreen")}).exitCode, 0);
    Started started = startCommand({game}, dir, xEnv());
    ProgramRun shown = windowOf(started.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(started, 0).err;
    std::string window = firstLine(shown.out);
    EXPECT_EQ(sizeOf(window), "1024 768");
    int bar = GetParam().barHeight, pictureHeight = 768 - 2 * bar;
    EXPECT_EQ(pixelOnceItIs(window, 100, bar + pictureHeight / 4, "ffffff"), "ffffff");
    EXPECT_EQ(pixelOnceItIs(window, 900, bar + pictureHeight / 4, "ff0000"), "ff0000");
    EXPECT_EQ(pixelOnceItIs(window, 500, bar + pictureHeight * 3 / 4, "ff0000"), "ff0000");
    if (bar > 0) {
        EXPECT_EQ(pixelOnceItIs(window, 500, bar / 2, "000000"), "000000");
        EXPECT_EQ(pixelOnceItIs(window, 500, 767 - bar / 2, "000000"), "000000");
    }
    askToClose(window);
    ProgramRun r = finishCommand(started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, XDisplayFullScreen,
                         testing::Values(FullScreenCase{1, 0}, FullScreenCase{2, 0}, FullScreenCase{3, 64}),
                         [](const testing::TestParamInfo<FullScreenCase> &info) {
                             return "case" + std::to_string(info.param.number);
                         });

} // namespace
