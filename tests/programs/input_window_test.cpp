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
        return startCommand({tool("korva"), "run", "--trace", "--fixed-window", programImage(program)}, dir, xEnv());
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

// ---- keyboard layouts ----

// A key as the test presses it: by its scan code (the X server's keycode is the scan code + 8 for
// every key used here), with modifiers held; `before` are keys pressed first (dead keys).
struct Typed {
    std::vector<int> held; // scan codes, 184 for Right Alt (AltGr)
    int code;
    int character; // what WaitKey gives
    std::vector<int> before = {};
};

struct LayoutTyping {
    const char *layout;
    std::vector<Typed> keys;
    std::vector<int> line;     // scan codes typed into Input (Enter follows)
    std::vector<int> lineText; // the bytes Input returns
    // The layout changed while the program runs, from key `laterFrom` on.
    const char *later = nullptr;
    size_t laterFrom = 0;
};

void PrintTo(const LayoutTyping &k, std::ostream *out) {
    *out << k.layout << (k.later ? std::string(" then ") + k.later : "");
}

// Under another keyboard layout (setxkbmap on the shared server; put back to "us" after), typed
// keys give the layout's characters. Keys are pressed by keycode, as a keyboard sends them: xdotool
// would map key names through the layout. The server keeps the layout between clients (-noreset).
class XDisplayLayouts : public XDisplay, public testing::WithParamInterface<LayoutTyping> {
protected:
    void TearDown() override {
        if (serverLock >= 0)
            x({"setxkbmap", "us"});
        XDisplay::TearDown();
    }
    static std::string keycode(int code) {
        return std::to_string(code == 184 ? 108 : code + 8);
    }
};

TEST_P(XDisplayLayouts, TypedKeysFollowTheLayout) {
    const LayoutTyping &k = GetParam();
    ASSERT_EQ(x({"setxkbmap", k.layout}).exitCode, 0);
    std::string dir = scratchDir("layout");
    writeFile(dir + "/case", std::to_string(k.keys.size()) + "\n");
    Started run = startCommand({tool("korva"), "run", "--trace", "--fixed-window", programImage("input_layout")}, dir, xEnv());
    ProgramRun shown = windowOf(run.pid);
    ASSERT_EQ(shown.exitCode, 0) << shown.err << finishCommand(run, 0).err;
    std::string window = firstLine(shown.out);
    ASSERT_EQ(titleOnceItIs(window, "got 0"), "got 0");
    x({"xdotool", "windowfocus", "--sync", window});
    // One xdotool command per key: the last key's modifiers let go, then this key's pressed.
    std::vector<std::string> keys{"xdotool"};
    auto press = [&](const std::string &action, int code) {
        keys.push_back(action);
        keys.push_back(keycode(code));
    };
    std::vector<std::pair<int, int>> expected;
    for (size_t i = 0; i < k.keys.size(); ++i) {
        const Typed &t = k.keys[i];
        if (k.later && i == k.laterFrom)
            ASSERT_EQ(x({"setxkbmap", k.later}).exitCode, 0);
        for (int code : t.before)
            press("key", code);
        for (int code : t.held)
            press("keydown", code);
        press("key", t.code);
        EXPECT_EQ(x(keys).exitCode, 0) << "key " << i;
        keys.resize(1);
        // A key is translated when the program takes it: the modifiers stay held until then. After
        // the last key the program asks for a line at once.
        std::string got = i + 1 < k.keys.size() ? "got " + std::to_string(i + 1) : "line";
        EXPECT_EQ(titleOnceItIs(window, got), got) << "key " << i;
        for (int code : t.held)
            press("keyup", code);
        expected.emplace_back(static_cast<int>(i), t.character);
    }
    for (int code : k.line)
        press("key", code);
    press("key", 0x1C);
    EXPECT_EQ(x(keys).exitCode, 0);
    ProgramRun r = finishCommand(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expected.emplace_back(100, static_cast<int>(k.lineText.size()));
    for (size_t i = 0; i < k.lineText.size(); ++i)
        expected.emplace_back(101 + static_cast<int>(i), k.lineText[i]);
    EXPECT_EQ(r.out, stmts(expected));
}

// Shifted digits, AltGr symbols, the layouts' own letters, a dead key that types nothing (the
// letter after it comes alone). Input keeps what it takes, the printable ASCII characters: on the
// French layout the digit row's symbols, without its accented letters. A layout chosen while the
// program runs counts from then on.
INSTANTIATE_TEST_SUITE_P(
    XDisplay, XDisplayLayouts,
    testing::Values(
        LayoutTyping{"de",
                     {{{42}, 0x08, '/'},
                      {{54}, 0x03, '"'},
                      {{184}, 0x10, '@'},
                      {{184}, 0x12, 0x80},
                      {{184}, 0x08, '{'},
                      {{184}, 0x09, '['},
                      {{}, 0x15, 'z'},
                      {{42}, 0x2C, 'Y'},
                      {{}, 0x28, 0xE4},
                      {{42}, 0x1A, 0xDC},
                      {{}, 0x0C, 0xDF},
                      {{}, 0x10, 'q', {0x29}}},
                     {0x15, 0x2C, 0x35, 0x56, 0x28},
                     {'z', 'y', '-', '<'}},
        LayoutTyping{"fr",
                     {{{42}, 0x02, '1'},
                      {{54}, 0x0B, '0'},
                      {{184}, 0x0B, '@'},
                      {{184}, 0x05, '{'},
                      {{184}, 0x06, '['},
                      {{184}, 0x12, 0x80},
                      {{}, 0x10, 'a'},
                      {{42}, 0x1E, 'Q'},
                      {{}, 0x03, 0xE9},
                      {{}, 0x0A, 0xE7},
                      {{}, 0x10, 'a', {0x1A}}},
                     {0x10, 0x2C, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B},
                     {'a', 'w', '&', '"', '\'', '(', '-', '_'}},
        LayoutTyping{"us", {{{42}, 0x08, '&'}, {{42}, 0x08, '/'}, {{184}, 0x10, '@'}}, {0x15}, {'z'}, "de", 1}),
    [](const testing::TestParamInfo<LayoutTyping> &info) {
        return std::string(info.param.layout) + (info.param.later ? std::string("_then_") + info.param.later : "");
    });

} // namespace
