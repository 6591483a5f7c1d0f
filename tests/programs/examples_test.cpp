// The example programs of examples/, run the way a learner runs them (`korva run NAME.kb`) on a
// real display (Xvfb) and played with keys and the mouse through the X server until they end.
// Each runs from a copy in a fresh folder, since some write files beside themselves. Every wait is
// for something the program shows (a pixel's colour, the window's title) or for its end. The
// windows are sized to the programs' graphics, so that a window's pixel is the graphics' pixel;
// the first pixel waited for lies outside the window's first size, so that the frames seen after
// it are drawn at the new one. Screenshots land in build/screenshots/example-NAME.png.
#include "tests/programs/xdisplay.h"
#include "tests/support/wav_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Area {
    int left, top, right, bottom;
};

class XDisplayExamples : public XDisplay {
protected:
    std::string dir;              // the folder of the copy
    std::string window;           // the program's window
    std::vector<Started> running; // programs started and not yet waited for

    // Programs left running by a failed test are ended.
    void TearDown() override {
        for (const Started &run : running)
            finishCommand(run, 0);
        XDisplay::TearDown();
    }

    // Copies examples/NAME.kb into a fresh folder, with `files` (name, contents) beside it, and
    // runs it there (`env` as in startCommand).
    Started start(const std::string &name, std::vector<std::string> env = {},
                  const std::vector<std::pair<std::string, std::string>> &files = {}) {
        dir = scratchDir("example-" + name);
        EXPECT_EQ(runCommand({"cp", std::string(KORVA_SOURCE_DIR) + "/examples/" + name + ".kb", dir}).exitCode, 0);
        for (const auto &[file, contents] : files)
            writeFile(dir + "/" + file, contents);
        std::vector<std::string> all = xEnv();
        all.insert(all.end(), env.begin(), env.end());
        running.push_back(startCommand({tool("korva"), "run", dir + "/" + name + ".kb"}, dir, all));
        return running.back();
    }
    ProgramRun finish(const Started &run, int timeoutMs = 90000) {
        std::erase_if(running, [&](const Started &r) { return r.pid == run.pid; });
        return finishCommand(run, timeoutMs);
    }
    // Waits for the window of `run` (with `title`, when given), sizes it to the graphics
    // (width x height) and gives it the keyboard.
    void shown(const Started &run, int width, int height, const std::string &title = {}) {
        std::vector<std::string> args{tool("xwait"), "window", std::to_string(run.pid)};
        if (!title.empty())
            args.push_back(title);
        ProgramRun r = x(args);
        ASSERT_EQ(r.exitCode, 0) << r.err << finish(run, 0).err;
        window = firstLine(r.out);
        xdo({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)});
        xdo({"windowfocus", "--sync", window});
    }
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(x(args).exitCode, 0) << args[1];
    }
    void click(int px, int py, int button = 1) {
        xdo({"mousemove", "--sync", "--window", window, std::to_string(px), std::to_string(py)});
        xdo({"click", std::to_string(button)});
    }
    // Whether pixel (px, py) becomes the colour `rgb` (6 hex digits).
    bool pixelBecomes(int px, int py, const std::string &rgb) {
        return pixelOnceItIs(window, px, py, rgb) == rgb;
    }
    bool titleBecomes(const std::string &title) {
        return titleOnceItIs(window, title) == title;
    }
    // The window's picture now; also kept as build/screenshots/example-NAME.png.
    Screenshot screenshot(const std::string &name) {
        std::string shots = std::string(KORVA_BUILD_DIR) + "/screenshots";
        runCommand({"mkdir", "-p", shots});
        std::string base = shots + "/example-" + name;
        EXPECT_EQ(x({"xwd", "-silent", "-id", window, "-out", base + ".xwd"}).exitCode, 0);
        Screenshot shot(readFile(base + ".xwd"));
        writeFile(base + ".ppm", shot.ppm());
        runCommand({"sh", "-c", "pnmtopng '" + base + ".ppm' > '" + base + ".png'"});
        std::remove((base + ".xwd").c_str());
        std::remove((base + ".ppm").c_str());
        return shot;
    }
    static int pixels(const Screenshot &shot, uint32_t rgb, Area a) {
        return shot.count(rgb, a.left, a.top, a.right, a.bottom);
    }
    // Presses Escape and waits for the program to end normally.
    void escapeEnds(const Started &run) {
        xdo({"key", "Escape"});
        ProgramRun r = finish(run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
};

// Little-endian 32-bit integers and length-prefixed strings, as WriteInt and WriteString write them.
std::string int32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string text(const std::string &s) {
    return int32(uint32_t(s.size())) + s;
}

TEST_F(XDisplayExamples, ShapesDrawAFrameLoop) {
    Started run = start("shapes");
    ASSERT_NO_FATAL_FAILURE(shown(run, 320, 320));
    ASSERT_TRUE(pixelBecomes(10, 30, "101830")) << "no frame with the background";
    Screenshot shot = screenshot("shapes");
    EXPECT_GT(pixels(shot, 0xFFDC40, {100, 0, 220, 32}), 50) << "the title";
    EXPECT_GT(pixels(shot, 0x283C6E, {0, 0, 320, 320}), 1000) << "the grid";
    escapeEnds(run);
}

TEST_F(XDisplayExamples, ImagesCountCollisions) {
    Started run = start("images");
    ASSERT_NO_FATAL_FAILURE(shown(run, 480, 360));
    // The rocks fall near the ship, which stays where it starts: the first block of the meter
    // turns red when one touches it.
    ASSERT_TRUE(pixelBecomes(470, 350, "0a0e28")) << "no sky";
    ASSERT_TRUE(pixelBecomes(13, 13, "e62828")) << "no hit";
    Screenshot shot = screenshot("images");
    EXPECT_GT(pixels(shot, 0x50C8FF, {224, 304, 256, 336}), 150) << "the ship";
    EXPECT_GT(pixels(shot, 0x0A0E28, {0, 40, 480, 280}), 50000) << "the tiled sky";
    escapeEnds(run);
}

TEST_F(XDisplayExamples, TextInFontsWrappedAndAligned) {
    Started run = start("text");
    ASSERT_NO_FATAL_FAILURE(shown(run, 480, 360));
    ASSERT_TRUE(pixelBecomes(470, 5, "141e3c"));
    Screenshot shot = screenshot("text");
    EXPECT_GT(pixels(shot, 0xFFD23C, {100, 10, 380, 50}), 300) << "the title";
    EXPECT_GT(pixels(shot, 0xE6E6E6, {14, 56, 326, 170}), 500) << "the paragraph";
    EXPECT_EQ(pixels(shot, 0xE6E6E6, {330, 56, 480, 170}), 0) << "the paragraph is not wrapped";
    EXPECT_GT(pixels(shot, 0xA0DCA0, {400, 76, 462, 170}), 100) << "the numbers";
    EXPECT_EQ(pixels(shot, 0xA0DCA0, {462, 76, 480, 170}), 0) << "the numbers pass their right edge";
    escapeEnds(run);
}

TEST_F(XDisplayExamples, InputFromKeysTypingAndTheMouse) {
    Started run = start("input");
    ASSERT_NO_FATAL_FAILURE(shown(run, 480, 360));
    ASSERT_TRUE(pixelBecomes(470, 5, "181820"));
    // The right button changes the square's colour; the left one drops a marker.
    click(300, 200, 3);
    EXPECT_TRUE(pixelBecomes(120, 120, "ffc83c")) << "the square's colour";
    click(400, 100);
    EXPECT_TRUE(pixelBecomes(402, 102, "ff5a5a")) << "the marker"; // beside the pointer's cross
    // Typed letters show on the bottom line: they are taken before the next click's marker.
    const Area typedLine{8, 340, 200, 360};
    int prompt = pixels(screenshot("input-before"), 0xFFFF8C, typedLine);
    xdo({"type", "--delay", "20", "korva"});
    click(400, 150);
    EXPECT_TRUE(pixelBecomes(402, 152, "ff5a5a")) << "the second marker";
    EXPECT_GT(pixels(screenshot("input"), 0xFFFF8C, typedLine), prompt + 40) << "the typed letters";
    // A held cursor key moves the square, as far as the right edge.
    xdo({"keydown", "Right"});
    EXPECT_TRUE(pixelBecomes(470, 120, "ffc83c")) << "the square did not move to the right edge";
    xdo({"keyup", "Right"});
    escapeEnds(run);
}

// The example writes its sound and its tune, and plays them: SDL's disk audio driver keeps what
// the device played (16-bit stereo at 44100 Hz). With the music stopped, the note of the key A
// (the sample at its own pitch, all on the left, a third of a second) is the last thing heard.
TEST_F(XDisplayExamples, SoundMakesAndPlaysItsSampleAndTune) {
    Started run = start("sound", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=device.raw"});
    ASSERT_NO_FATAL_FAILURE(shown(run, 480, 240));
    ASSERT_TRUE(pixelBecomes(420, 100, "fafaf0")) << "the piano";
    ASSERT_TRUE(pixelBecomes(46, 206, "3cdc5a")) << "the music's light is not green";
    Screenshot shot = screenshot("sound");
    EXPECT_EQ(pixels(shot, 0xFAFAF0, {40, 60, 436, 150}), 8 * 46 * 90) << "the piano's keys";
    EXPECT_EQ(pixels(shot, 0xDCDCFF, {0, 0, 480, 40}), 0) << "no audio";
    xdo({"key", "m"});
    ASSERT_TRUE(pixelBecomes(46, 206, "787878")) << "the music did not stop";
    // The key is lit while it is held or its note sounds: unlit again, the note is over.
    xdo({"keydown", "a"});
    EXPECT_TRUE(pixelBecomes(62, 100, "ffb43c")) << "the key A is not lit";
    xdo({"keyup", "a"});
    EXPECT_TRUE(pixelBecomes(62, 100, "fafaf0")) << "the note of A did not end";
    escapeEnds(run);

    // A third of a second of 8-bit mono at 22050 Hz, with a plain header, and a tone of 440 Hz.
    std::string blip = readFile(dir + "/blip.wav");
    ASSERT_EQ(blip.size(), 44u + 22050 / 3);
    EXPECT_EQ(blip, wavfile::wavFile(8, 1, 22050, blip.substr(44)));
    EXPECT_EQ(readFile(dir + "/tune.mid").substr(0, 4), "MThd");

    std::string raw = readFile(dir + "/device.raw");
    std::vector<int> left, right;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        left.push_back(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
        right.push_back(int16_t(uint8_t(raw[i + 2]) | uint8_t(raw[i + 3]) << 8));
    }
    // The last quarter of a second heard: the note of A alone (the music stopped before it).
    size_t end = left.size();
    while (end > 0 && left[end - 1] == 0 && right[end - 1] == 0)
        --end;
    const size_t quarter = 44100 / 4;
    ASSERT_GT(end, quarter) << "nothing was heard";
    const size_t begin = end - quarter;
    int crossings = 0, leftPeak = 0, rightPeak = 0;
    for (size_t i = begin; i < end; ++i) {
        leftPeak = std::max(leftPeak, std::abs(left[i]));
        rightPeak = std::max(rightPeak, std::abs(right[i]));
    }
    // The frequency from the first half, before the fade makes the wave too small to cross zero.
    for (size_t i = begin + 1; i < begin + quarter / 2; ++i)
        crossings += left[i - 1] < 0 && left[i] >= 0;
    EXPECT_NEAR(crossings * 44100.0 / double(quarter / 2), 440.0, 10.0);
    EXPECT_GT(leftPeak, 5000);
    EXPECT_LT(rightPeak, leftPeak / 20) << "the note of A is not on the left";
}

// A round of the reaction game whose time goes into the high-score table in scores.dat. The table
// found there promises three entries and holds two: the program keeps the two.
TEST_F(XDisplayExamples, FilesKeepTheHighScoreTable) {
    Started run = start("files", {}, {{"scores.dat", int32(3) + text("ace") + int32(1) + text("slow") + int32(99999)}});
    ASSERT_NO_FATAL_FAILURE(shown(run, 480, 360));
    ASSERT_TRUE(pixelBecomes(470, 5, "1e963c")) << "the screen did not turn green";
    xdo({"key", "space"});
    ASSERT_TRUE(pixelBecomes(470, 5, "1e3278")) << "no name asked for";
    xdo({"key", "BackSpace"}); // on the empty name: nothing to take away
    xdo({"type", "--delay", "20", "tester"});
    xdo({"key", "Return"});
    ASSERT_TRUE(pixelBecomes(470, 5, "28283c")) << "no table";
    Screenshot shot = screenshot("files");
    EXPECT_GT(pixels(shot, 0xFFFFFF, {130, 120, 350, 180}), 200) << "the table's three lines";
    escapeEnds(run);

    std::string table = readFile(dir + "/scores.dat");
    std::string head = int32(3) + text("ace") + int32(1) + text("tester");
    std::string tail = text("slow") + int32(99999);
    ASSERT_EQ(table.size(), head.size() + 4 + tail.size());
    EXPECT_EQ(table.substr(0, head.size()), head);
    EXPECT_EQ(table.substr(head.size() + 4), tail);
    uint32_t time = 0;
    for (int i = 3; i >= 0; --i)
        time = time << 8 | uint8_t(table[head.size() + size_t(i)]);
    EXPECT_GT(time, 1u);
    EXPECT_LT(time, 99999u);
}

// The example that ships its files: made into a folder with `korva bundle -o DIR/` and started
// from / in a window, it finds its picture (the score's icon, drawn at 10, 10) beside itself.
TEST_F(XDisplayExamples, BalloonsShippedAsAFolderFindTheirPicture) {
    std::string folder = scratchDir("balloons-game") + "/balloons/";
    ProgramRun made = runCommand(
        {tool("korva"), "bundle", "-o", folder, std::string(KORVA_SOURCE_DIR) + "/examples/balloons/balloons.kb"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    running.push_back(startCommand({folder + "balloons", "--windowed"}, "/", xEnv()));
    Started run = running.back();
    ASSERT_NO_FATAL_FAILURE(shown(run, 640, 480, "Balloons"));
    ASSERT_TRUE(pixelBecomes(25, 24, "ff0000")) << "the balloon picture is not shown";
    escapeEnds(run);
}

// Two copies on one machine: the first one, on the display, cancels the connection dialog and
// hosts; the second, without a display to show the dialog, joins it. The host is "it": it runs
// into the other player (who stands still) and tags them, runs on to the edge, then comes back and
// is tagged in turn, which the other machine decides. Escape ends the host; the other copy ends
// when it sees the host's player leave.
TEST_F(XDisplayExamples, NetworkTagBetweenTwoCopies) {
    Started host = start("network");
    ProgramRun dialog = x({tool("xwait"), "window", std::to_string(host.pid), "Start Multiplayer Game"});
    ASSERT_EQ(dialog.exitCode, 0) << dialog.err << finish(host, 0).err;
    xdo({"windowfocus", "--sync", firstLine(dialog.out)});
    xdo({"key", "Escape"});
    // The host's window has the keyboard from here on, long before the keys below: a key pressed
    // as a window gets the focus may come before the program takes the keyboard, and be lost.
    ASSERT_NO_FATAL_FAILURE(shown(host, 320, 240, "Korva tag - waiting for a second player"));

    Started guest = start("network", {"SDL_VIDEODRIVER=dummy"});
    ASSERT_TRUE(titleBecomes("Korva tag - you are it")) << "the second copy did not join";
    xdo({"keydown", "Right"});
    EXPECT_TRUE(titleBecomes("Korva tag - run!")) << "no tag";
    EXPECT_TRUE(pixelBecomes(310, 112, "3c8cff")) << "the host's square did not reach the right edge";
    xdo({"keyup", "Right"});
    screenshot("network");
    xdo({"keydown", "Left"});
    EXPECT_TRUE(titleBecomes("Korva tag - you are it")) << "the other machine did not tag back";
    xdo({"keyup", "Left"});
    escapeEnds(host);
    ProgramRun joined = finish(guest);
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
}

} // namespace
