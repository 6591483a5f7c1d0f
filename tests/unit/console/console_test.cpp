// Console text driven from inside: Print, Write, Locate and the Input line editor in text mode and
// in graphics mode, with key messages fed to the window. Headless (SDL's dummy driver).
#include "runtime/console/console.h"
#include "runtime/core/runtime.h"
#include "runtime/graphics/graphics.h"
#include "runtime/lang/strings.h"

#include "platform/input/input.h"
#include "platform/window/sdl_window.h"
#include "platform/window/window.h"

#include "tests/unit/published.h"
#include "tests/unit/window_events.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> log;

void run(void (*body)()) {
    publishedSymbols();
    log.clear();
    runtimeGetRuntime()->execute(body, nullptr, false);
}

void typeKey(int code) {
    sdlKey(code, true);
    sdlKey(code, false);
}

std::string input(const char *prompt) {
    RtString *s = cmd<RtString *(RtString *)>("$Input$prompt")(newString(prompt));
    return takeText(s);
}

void print(const std::string &text) {
    cmd<void(RtString *)>("Print$text=\"\"")(newString(text));
}

constexpr int A = 0x1E, B = 0x30, C = 0x2E, ENTER = 0x1C, BACKSPACE = 0x0E, ESCAPE = 0x01, LEFT = 203, RIGHT = 205,
              HOME = 199, END = 207, DEL = 211, KP_ENTER = 156, X = 0x2D, F1 = 0x3B;

struct EditCase {
    const char *name;
    std::vector<int> keys;
    const char *result;
};

std::vector<EditCase> editCases() {
    return {
        {"plain", {A, B, C, ENTER}, "abc"},
        {"left left backspace", {A, B, C, LEFT, LEFT, BACKSPACE, ENTER}, "bc"},
        {"escape clears", {A, B, ESCAPE, C, ENTER}, "c"},
        {"delete at the end does nothing", {A, B, DEL, ENTER}, "ab"},
        {"delete inside", {A, B, C, HOME, DEL, ENTER}, "bc"},
        {"home inserts at the start", {A, B, HOME, C, ENTER}, "cab"},
        {"end after home", {A, B, HOME, END, C, ENTER}, "abc"},
        {"right stops at the end", {A, RIGHT, RIGHT, B, ENTER}, "ab"},
        {"left stops at the start", {LEFT, LEFT, A, ENTER}, "a"},
        {"backspace at the start", {BACKSPACE, A, ENTER}, "a"},
        {"keypad enter ends", {X, KP_ENTER}, "x"},
        {"keys without characters", {F1, A, ENTER}, "a"},
        {"empty", {ENTER}, ""},
    };
}

std::vector<int> currentKeys;

// The line editor's keys, in text mode and in graphics mode.
class ConsoleInput : public testing::TestWithParam<bool> {};

TEST_P(ConsoleInput, EditsTheLineWithTheKeys) {
    static bool graphics;
    graphics = GetParam();
    for (const EditCase &c : editCases()) {
        currentKeys = c.keys;
        run([] {
            if (graphics)
                cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
            for (int k : currentKeys)
                typeKey(k);
            log.push_back(input("? "));
        });
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0], c.result) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleInput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "graphics" : "text"; });

// Text mode keeps the lines it drew until they scroll off the top of the 320-pixel window.
TEST(ConsoleText, ScrollingDropsTheLinesThatLeaveTheTop) {
    run([] {
        for (int i = 0; i < 5; ++i)
            print("line " + std::to_string(i));
        log.push_back("kept " + std::to_string(consoleLineCount()));
        for (int i = 5; i < 100; ++i)
            print("line " + std::to_string(i));
        log.push_back("kept " + std::to_string(consoleLineCount()));
        print("");
        print("");
        log.push_back("kept " + std::to_string(consoleLineCount()));
    });
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "kept 5");
    // 320 / 17 or 18 pixels a line: 17 or 18 lines are visible.
    int kept = std::stoi(log[1].substr(5));
    EXPECT_GE(kept, 16);
    EXPECT_LE(kept, 20);
    EXPECT_EQ(log[2], log[1]); // empty lines draw nothing, so nothing scrolls
}

// Positions far outside the window, huge texts: nothing breaks.
TEST(ConsoleText, FarPositionsAndHugeTextsAreHarmless) {
    static bool graphics;
    for (bool g : {false, true}) {
        graphics = g;
        run([] {
            if (graphics)
                cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
            auto locate = cmd<void(int32_t, int32_t)>("Locate%x%y");
            auto write = cmd<void(RtString *)>("Write$text");
            for (int32_t x : {INT32_MIN, -100000, -5, 0, 100000, INT32_MAX})
                for (int32_t y : {INT32_MIN, -30, 0, 100, 100000, INT32_MAX}) {
                    locate(x, y);
                    write(newString("far away"));
                    print("and\nmore");
                }
            locate(-3000, 40);
            print(std::string(1 << 20, 'W'));
            locate(0, 0);
            print(std::string(1 << 20, 'y') + "\n" + std::string(1000, '\n') + "end");
            locate(INT32_MAX - 5, INT32_MAX - 5);
            typeKey(A);
            typeKey(ENTER);
            log.push_back(input("far"));
        });
        ASSERT_EQ(log.size(), 1u) << g;
        EXPECT_EQ(log[0], "a") << g;
    }
}

// In graphics mode the caret is a block in 64, 192, 192 at the cursor, drawn with the current
// colour left as it was; the text goes in the current colour and the caret's cell is restored.
TEST(ConsoleGraphics, CaretColourAndCurrentColourUnchanged) {
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        cmd<void(int32_t, int32_t, int32_t)>("Color%red%green%blue")(255, 0, 0);
        cmd<void(int32_t, int32_t)>("Locate%x%y")(10, 20);
        // The caret is visible while Input waits: look at it when the first key arrives.
        pf::postMessage({KV_WM_USER + 7, 0, 0});
        typeKey(A);
        typeKey(ENTER);
        log.push_back(input(""));
        Surface *s = drawing.currentBuffer;
        s->lock();
        log.push_back("colour " + std::to_string(drawing.colourRgb));
        // The "a" is red; the caret's cell behind it has no caret colour left.
        bool red = false, caret = false;
        for (int y = 20; y < 36; ++y)
            for (int x = 10; x < 30; ++x) {
                red = red || s->getPixel(x, y) == 0xFF0000;
                caret = caret || s->getPixel(x, y) == 0x40C0C0;
            }
        log.push_back(std::string("red ") + (red ? "yes" : "no"));
        log.push_back(std::string("caret left ") + (caret ? "yes" : "no"));
        s->unlock();
    });
    std::vector<std::string> expected{"a", "colour 16711680", "red yes", "caret left no"};
    EXPECT_EQ(log, expected);
}

// Print in graphics mode draws with the current font and colour at the cursor and moves down by
// the font's height.
TEST(ConsoleGraphics, PrintDrawsInTheCurrentColourAndMovesDownALine) {
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        cmd<void(int32_t, int32_t, int32_t)>("Color%red%green%blue")(0, 255, 0);
        print("W");
        print("W");
        Surface *s = drawing.currentBuffer;
        int32_t h = cmd<int32_t()>("%FontHeight")();
        s->lock();
        auto green = [&](int top) {
            for (int y = top; y < top + h; ++y)
                for (int x = 0; x < 16; ++x)
                    if (s->getPixel(x, y) == 0x00FF00)
                        return true;
            return false;
        };
        log.push_back(std::string(green(0) ? "first" : "-") + (green(h) ? " second" : " -") + (green(2 * h) ? " third" : " -"));
        s->unlock();
    });
    std::vector<std::string> expected{"first second -"};
    EXPECT_EQ(log, expected);
}

} // namespace
