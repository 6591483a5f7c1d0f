// What graphics programs show on a real display (Xvfb, 1024 x 768 at 24 bits), pixels compared.
#include "tests/programs/xdisplay.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class XDisplayGraphics : public XDisplay {};

// Windowed under the host with --fixed-window, the window keeps its size and the 640 x 480 front
// buffer is stretched over it.
TEST_F(XDisplayGraphics, AWindowedFrameIsStretchedOverTheWindow) {
    Started game = startCommand({tool("korva"), "run", "--fixed-window", programImage("gfx_window")}, {}, xEnv());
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
    std::string game = dir + "/game"; // beside its case: a game runs in its own folder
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

// The display's modes: the 24-bit Xvfb screen keeps 4-byte pixels, so its own size is a 32-bit
// mode, listed once; every width, height and depth appears once; the small sizes games used are
// offered at each depth beside the classic ones.
TEST_F(XDisplayGraphics, ModesAreListedOnceWithTheirPixelSize) {
    Started run = startCommand({tool("korva"), "run", "--trace", programImage("gfx_modes")}, {}, xEnv());
    ProgramRun shown = windowOf(run.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
    std::string window = firstLine(shown.out);
    EXPECT_EQ(titleOnceItIs(window, "listed"), "listed");
    askToClose(window);
    ProgramRun r = finishCommand(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string word;
    int id, value, count = -1;
    std::vector<int> fields;
    while (lines >> word >> id >> value) {
        if (id == 1)
            count = value;
        else
            fields.push_back(value);
    }
    ASSERT_EQ(fields.size(), static_cast<size_t>(3 * count)) << r.out;
    std::map<std::tuple<int, int, int>, int> seen;
    for (size_t i = 0; i + 2 < fields.size(); i += 3)
        ++seen[{fields[i], fields[i + 1], fields[i + 2]}];
    for (const auto &[mode, times] : seen)
        EXPECT_EQ(times, 1) << std::get<0>(mode) << "x" << std::get<1>(mode) << "x" << std::get<2>(mode);
    // The desktop's own mode comes first, as the system reports it.
    EXPECT_EQ((std::vector<int>{fields[0], fields[1], fields[2]}), (std::vector<int>{1024, 768, 32}));
    for (auto [w, h] : {std::pair{320, 200}, {320, 240}, {400, 300}, {512, 384}, {640, 400}, {640, 480}, {1600, 1200}})
        for (int depth : {16, 24, 32})
            EXPECT_EQ(seen.count({w, h, depth}), 1u) << w << "x" << h << "x" << depth;
}

// Full screen with the depth left to the runtime, sizes no display offers any more are shown
// scaled to the screen keeping their aspect: the screenshot is the picture's blocks scaled, black
// bars around them. Pixels where the scaling rounds to either of two neighbouring blocks are left
// out of the comparison.
struct ScaledCase {
    int number;
    int width, height;            // the frame
    int left, top, right, bottom; // where it shows on the 1024 x 768 screen
};

class XDisplayScaled : public XDisplay, public testing::WithParamInterface<ScaledCase> {};

TEST_P(XDisplayScaled, SmallModesShowTheirPixelsScaled) {
    const ScaledCase &c = GetParam();
    std::string dir = scratchDir("scaled");
    writeFile(dir + "/case", std::to_string(c.number));
    std::string game = dir + "/game"; // beside its case: a game runs in its own folder
    ASSERT_EQ(runCommand({tool("korva"), "bundle", "-o", game, programImage("gfx_fullscreen")}).exitCode, 0);
    Started started = startCommand({game}, dir, xEnv());
    ProgramRun shown = windowOf(started.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(started, 0).err;
    std::string window = firstLine(shown.out);
    ASSERT_EQ(titleOnceItIs(window, "shown 16"), "shown 16") << finishCommand(started, 0).err;
    // Block (0, 0) is black, block (1, 0) red: once red shows there the picture is on the screen.
    int redX = c.left + (12 * (c.right - c.left)) / c.width;
    ASSERT_EQ(pixelOnceItIs(window, redX, c.top + 2, "ff0000"), "ff0000");
    std::string xwd = scratchDir("scaled-shot") + "/screen.xwd";
    ASSERT_EQ(x({"xwd", "-silent", "-id", window, "-out", xwd}).exitCode, 0);
    Screenshot shot(readFile(xwd));
    ASSERT_EQ(shot.width(), 1024);
    ASSERT_EQ(shot.height(), 768);

    auto blockColour = [](int bx, int by) {
        int n = (bx + 2 * by) % 8;
        return (n & 1 ? 0xFF0000u : 0) | (n & 2 ? 0x00FF00u : 0) | (n & 4 ? 0x0000FFu : 0);
    };
    // The block a screen column or row shows, by the nearest frame pixel of its centre.
    auto block = [](int at, int start, int shownSize, int frameSize) {
        return static_cast<int>((static_cast<int64_t>(2 * (at - start) + 1) * frameSize) / (2 * shownSize)) / 8;
    };
    int compared = 0, wrong = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            uint32_t want = 0;
            if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                int w = c.right - c.left, h = c.bottom - c.top;
                auto edge = [&](int at, int start, int size, int frame, int limit) {
                    return (at > start && block(at - 1, start, size, frame) != block(at, start, size, frame)) ||
                           (at + 1 < limit && block(at + 1, start, size, frame) != block(at, start, size, frame));
                };
                if (edge(x, c.left, w, c.width, c.right) || edge(y, c.top, h, c.height, c.bottom))
                    continue;
                want = blockColour(block(x, c.left, w, c.width), block(y, c.top, h, c.height));
            }
            ++compared;
            if (shot.pixel(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shot.pixel(x, y) << " not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(compared, 1024 * 768 / 2);
    askToClose(window);
    ProgramRun r = finishCommand(started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, XDisplayScaled,
                         testing::Values(ScaledCase{4, 320, 240, 0, 0, 1024, 768},
                                         ScaledCase{5, 640, 400, 0, 64, 1024, 704}),
                         [](const testing::TestParamInfo<ScaledCase> &info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
