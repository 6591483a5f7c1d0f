// Boxworks, the game the standalone executable carries, played on a real display (Xvfb) the way a
// player plays it: from a copy of its folder, with keys typed through the X server. The game names
// its window after what it shows ("Boxworks", "Boxworks - Level 1 - 3 moves", ...), which is what
// the tests wait for. Screenshots land in build/screenshots.
#include "tests/programs/xdisplay.h"

#include <cstdint>

namespace {

// Colours the game draws with, and where (in its 640 x 480 picture).
constexpr uint32_t TABLE_TEXT = 0xC8C8D7;   // the high-score table
constexpr uint32_t MESSAGE_TEXT = 0xFF6E5A; // problems found while loading
struct Area {
    int left, top, right, bottom;
};
constexpr Area FIRST_SCORE{400, 276, 470, 296}; // the score of the best run
constexpr Area MESSAGES{0, 380, 640, 470};

class XDisplayBoxworks : public XDisplay {
protected:
    std::string window;
    int windowWidth = 640; // the game's 640 pixels show as this many

    // A copy of the game folder, as a player has it after copying it anywhere.
    static std::string copyOfGame() {
        std::string dir = scratchDir("boxworks") + "/boxworks";
        EXPECT_EQ(runCommand({"cp", "-r", KORVA_GAME_DIR, dir}).exitCode, 0);
        return dir;
    }
    Started startBundled(const std::string &dir) {
        return startCommand({dir + "/boxworks"}, dir, xEnv());
    }
    // Waits for the game's window and its title screen, and gives it the keyboard.
    void titleScreen(const Started &run) {
        ProgramRun shown = windowOf(run.pid);
        ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
        window = firstLine(shown.out);
        ASSERT_EQ(titleOnceItIs(window, "Boxworks"), "Boxworks") << finishCommand(run, 0).err;
        std::istringstream(sizeOf(window)) >> windowWidth;
        x({"xdotool", "windowfocus", "--sync", window});
    }
    void key(const std::string &name) {
        EXPECT_EQ(x({"xdotool", "key", name}).exitCode, 0);
    }
    // The window's picture now; also kept as build/screenshots/NAME.png.
    Screenshot screenshot(const std::string &name) {
        std::string dir = std::string(KORVA_BUILD_DIR) + "/screenshots";
        runCommand({"mkdir", "-p", dir});
        std::string xwd = dir + "/" + name + ".xwd";
        EXPECT_EQ(x({"xwd", "-silent", "-id", window, "-out", xwd}).exitCode, 0);
        Screenshot shot(readFile(xwd));
        writeFile(dir + "/" + name + ".ppm", shot.ppm());
        runCommand({"sh", "-c", "pnmtopng '" + dir + "/" + name + ".ppm' > '" + dir + "/" + name + ".png'"});
        unlink(xwd.c_str());
        unlink((dir + "/" + name + ".ppm").c_str());
        return shot;
    }
    int pixels(const Screenshot &shot, uint32_t rgb, Area a) const {
        auto at = [&](int v) { return v * windowWidth / 640; };
        return shot.count(rgb, at(a.left), at(a.top), at(a.right), at(a.bottom));
    }
};

// Little-endian 32-bit integers and length-prefixed strings, as WriteInt and WriteString write them.
std::string int32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST_F(XDisplayBoxworks, PlayThroughSolvesTheFirstLevelAndTheNextRunShowsTheScore) {
    std::string dir = copyOfGame();
    // First run: under the development host, full screen, with the trace (the game's frame times).
    Started run = startCommand({tool("korva"), "run", "--fullscreen", "--trace", KORVA_PROGRAM_DIR "/boxworks.kvi"},
                               dir, xEnv());
    ASSERT_NO_FATAL_FAILURE(titleScreen(run));
    Screenshot before = screenshot("boxworks-title");
    EXPECT_EQ(pixels(before, TABLE_TEXT, FIRST_SCORE), 0) << "a score before any was made";
    EXPECT_EQ(pixels(before, MESSAGE_TEXT, MESSAGES), 0) << "the game reports a problem with its own folder";

    key("Return");
    ASSERT_EQ(titleOnceItIs(window, "Boxworks - Level 1 - 0 moves"), "Boxworks - Level 1 - 0 moves");
    const char *solution[] = {"Right", "Right", "Right", "Left", "Up"};
    for (int i = 0; i < 5; ++i) {
        if (i == 4)
            screenshot("boxworks-level1");
        key(solution[i]);
        std::string expected = std::string("Boxworks - Level 1") + (i == 4 ? " solved" : "") + " - " +
                               std::to_string(i + 1) + (i == 0 ? " move" : " moves");
        ASSERT_EQ(titleOnceItIs(window, expected), expected);
    }
    key("Escape");
    ASSERT_EQ(titleOnceItIs(window, "Boxworks - New high score"), "Boxworks - New high score");
    EXPECT_EQ(x({"xdotool", "type", "tester"}).exitCode, 0);
    key("Return");
    ASSERT_EQ(titleOnceItIs(window, "Boxworks"), "Boxworks");
    // One entry: the name, 1000 less 10 a move, one level solved.
    EXPECT_EQ(readFile(dir + "/scores.dat"), int32(1) + int32(6) + "tester" + int32(950) + int32(1));
    key("Escape");
    ProgramRun first = finishCommand(run);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("debugStmt 9000 "), std::string::npos) << "no frame time reported:\n" << first.out;

    // Second run: the bundled game, started from its desktop entry (written for the copied folder,
    // launched from elsewhere by the desktop's launcher) in a window, shows the score on its title
    // screen and is played with the mouse.
    ASSERT_EQ(runCommand({"sh", dir + "/desktop-entry.sh"}).exitCode, 0);
    ProgramRun launched = runCommand({"gio", "launch", dir + "/boxworks.desktop"}, "/", xEnv());
    ASSERT_EQ(launched.exitCode, 0) << launched.err;
    ProgramRun shown = x({tool("xwait"), "window", "0", "Boxworks"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    window = firstLine(shown.out);
    EXPECT_EQ(sizeOf(window), "640 480") << "not the game's own window size";
    windowWidth = 640;
    x({"xdotool", "windowfocus", "--sync", window});
    EXPECT_GT(pixels(screenshot("boxworks-title-with-score"), TABLE_TEXT, FIRST_SCORE), 20);
    // The mouse: a click on Play (the pointer's pixels must touch the button's), then a click on
    // the tile right of the keeper (the level is drawn from (176, 176) in 32-pixel tiles).
    auto click = [&](int px, int py) {
        EXPECT_EQ(x({"xdotool", "mousemove", "--window", window, std::to_string(px), std::to_string(py), "click", "1"})
                      .exitCode,
                  0);
    };
    click(320, 210);
    ASSERT_EQ(titleOnceItIs(window, "Boxworks - Level 1 - 0 moves"), "Boxworks - Level 1 - 0 moves");
    click(176 + 3 * 32 + 16, 176 + 3 * 32 + 16);
    ASSERT_EQ(titleOnceItIs(window, "Boxworks - Level 1 - 1 move"), "Boxworks - Level 1 - 1 move");
    key("Escape"); // a run without a solved level ends on the title screen
    ASSERT_EQ(titleOnceItIs(window, "Boxworks"), "Boxworks");
    key("Escape");
    EXPECT_EQ(x({tool("xwait"), "gone", window}).exitCode, 0) << "the game did not end";
}

// What is wrong with the folder shows on the title screen; the game keeps running and quits
// normally.
TEST_F(XDisplayBoxworks, BadOrMissingFilesAreReportedOnTheTitleScreen) {
    struct Case {
        const char *name;
        const char *damage; // a shell command run in the game folder
    } cases[] = {
        {"missing-picture", "rm gfx/tiles.bmp"},
        {"truncated-picture", "head -c 100 gfx/player.bmp > x && mv x gfx/player.bmp"},
        {"unknown-tile", "printf '#####\\n#@x$.#\\n#####\\n' > levels/level1.txt"},
        {"no-levels", "rm -r levels"},
        {"open-level", "printf '#####\\n#@$. \\n#####\\n' > levels/level1.txt"},
        {"damaged-scores", "printf '\\377\\377\\377\\177junk' > scores.dat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = copyOfGame();
        ASSERT_EQ(runCommand({"sh", "-c", c.damage}, dir).exitCode, 0);
        Started run = startBundled(dir);
        ASSERT_NO_FATAL_FAILURE(titleScreen(run));
        EXPECT_GT(pixels(screenshot(std::string("boxworks-") + c.name), MESSAGE_TEXT, MESSAGES), 20);
        key("Escape");
        ProgramRun r = finishCommand(run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

} // namespace
