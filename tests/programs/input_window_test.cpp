// Keyboard, mouse and Input on a real display (Xvfb): keys and clicks made with xdotool through
// the X server, as a user makes them.
#include "tests/programs/xdisplay.h"

namespace {

class XDisplayInput : public XDisplay, public testing::WithParamInterface<bool> {
protected:

    // Runs the program under the host in a fresh directory holding the mode file.
    Started start(const std::string &program) {
        std::string dir = scratchDir("input");
        writeFile(dir + "/graphics", std::string(GetParam() ? "\1" : "\0", 1) + std::string(3, '\0'));
        return startCommand({tool("korva"), "run", "--trace", programImage(program)}, dir, xEnv());
    }
    // Waits for the program to ask for input (its title), then gives the window the focus.
    void ready(const std::string &window, const std::string &title) {
        ASSERT_EQ(titleOnceItIs(window, title), title);
        x({"xdotool", "windowfocus", "--sync", window});
    }
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(x(args).exitCode, 0);
    }
};

TEST_P(XDisplayInput, TypedKeysReachKeyDownKeyHitAndWaitKey) {
    Started run = start("input_keys");
    ProgramRun shown = windowOf(run.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
    std::string window = firstLine(shown.out);
    ready(window, "type");
    xdo({"key", "--delay", "20", "a", "1", "Return", "BackSpace", "Up", "Left", "Right", "Down", "KP_Enter"});
    ASSERT_EQ(titleOnceItIs(window, "shift"), "shift");
    // Shift stays held until the program has taken the key (keys are translated when taken).
    xdo({"keydown", "shift"});
    xdo({"key", "a"});
    EXPECT_EQ(titleOnceItIs(window, "hold"), "hold") << finishCommand(run, 0).out;
    xdo({"keyup", "shift"});
    xdo({"keydown", "x"});
    ASSERT_EQ(titleOnceItIs(window, "release"), "release");
    xdo({"keyup", "x"});
    ProgramRun r = finishCommand(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{0, 'a'}, {1, '1'}, {2, 13}, {3, 8}, {4, 28}, {5, 31}, {6, 30}, {7, 29}, {8, 13}, {9, 'A'},
                            {20, 2}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1},
                            {30, 1}, {31, 1}, {32, 0}}));
}

TEST_P(XDisplayInput, InputReturnsTheTypedLineAndShowsIt) {
    Started run = start("input_line");
    ProgramRun shown = windowOf(run.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
    std::string window = firstLine(shown.out);
    ready(window, "type");
    xdo({"type", "--delay", "20", "hellp"});
    xdo({"key", "--delay", "20", "BackSpace", "o", "Return"});
    bool graphics = GetParam();
    if (graphics) {
        // The 640 x 480 buffer is stretched over the 320 x 320 window: client (160, 80) shows
        // buffer pixel (320, 120).
        ready(window, "click");
        xdo({"mousemove", "--window", window, "160", "80"});
        xdo({"click", "1"});
        ready(window, "right");
        xdo({"click", "3"});
    }
    ASSERT_EQ(titleOnceItIs(window, "shot"), "shot");
    // The echoed line stays on the screen: white in text mode, yellow (the current colour) in
    // graphics mode, somewhere on the second line.
    std::string shot = std::string(KORVA_BIN_DIR) + "/../input_" + (graphics ? "graphics" : "text") + ".xwd";
    x({"xwd", "-silent", "-id", window, "-out", shot});
    // the second text line: rows 17-33, columns 0-199
    EXPECT_GT(Screenshot(readFile(shot)).count(graphics ? 0xFFFF00 : 0xFFFFFF, 0, 17, 200, 34), 20) << "no echoed text in " << shot;
    askToClose(window);
    ProgramRun r = finishCommand(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (graphics)
        EXPECT_EQ(r.out, stmts({{1, 0}, {2, 1}, {3, 320}, {4, 120}, {5, 2}, {6, 1}, {7, 1}}));
    else
        EXPECT_EQ(r.out, stmts({{1, 0}}));
}

INSTANTIATE_TEST_SUITE_P(XDisplay, XDisplayInput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "graphics" : "text"; });

} // namespace
