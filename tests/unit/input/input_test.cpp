// The keyboard, mouse and joystick commands driven from inside: a program (a C++ entry calling the
// published commands as compiled code does) runs in the runtime window while the test feeds the
// window key and mouse messages, or moves SDL's virtual joystick. Headless (SDL's dummy driver).
#include "runtime/console/console.h"
#include "runtime/core/runtime.h"
#include "runtime/lang/strings.h"

#include "platform/input/input.h"
#include "platform/window/input_messages.h"
#include "platform/window/sdl_window.h"
#include "platform/window/window.h"

#include <SDL.h>

#include "tests/unit/published.h"
#include "tests/unit/window_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using IntFn = int32_t();
using Int1Fn = int32_t(int32_t);
using Int2Fn = int32_t(int32_t, int32_t);
using FloatFn = float(int32_t);

// What a run saw.
std::vector<std::string> log;
// Last text handed to Host::showError; run clears it, and the close test expects it still empty
// afterwards, so a window closed during a wait shows no error text.
std::string shownError;

// Debugger used by the tests that need a host: running and stopped append to log, every message
// the runtime filters goes to onMessage, and messages from KV_WM_USER + 1 to KV_WM_USER + 49 go to
// onWake by their offset, with filterMessage returning true for them and false for all others.
class Host final : public Debugger {
public:
    // Both callbacks default to doing nothing, so a test can set only the one it needs.
    std::function<void(uint32_t)> onWake = [](uint32_t) {};
    std::function<void(const KvMessage &)> onMessage = [](const KvMessage &) {};
    void *window() override {
        return nullptr;
    }
    void running() override {
        log.push_back("running");
    }
    void stopped() override {
        log.push_back("stopped");
    }
    // onMessage sees each message before the range test, the wake-up messages included.
    bool filterMessage(const KvMessage *m) override {
        onMessage(*m);
        // The offset is what onWake receives: KV_WM_USER + 2 gives onWake(2); KV_WM_USER itself
        // and KV_WM_USER + 50 fall outside and return false.
        if (m->message >= KV_WM_USER + 1 && m->message < KV_WM_USER + 50) {
            onWake(m->message - KV_WM_USER);
            return true;
        }
        return false;
    }
    // The statement and scope hooks do nothing, so log holds only the state changes and what the
    // body notes.
    void debugStmt(int32_t, int32_t) override {
    }
    void debugEnter(int32_t, int32_t, int32_t) override {
    }
    void debugLeave() override {
    }
    // Each call overwrites the previous text; only the last shown error is kept.
    void showError(const char *text) override {
        shownError = text;
    }
};

// Runs `body` as the program (no Debugger: the program ends without a message box).
void run(void (*body)(), Debugger *host = nullptr) {
    // Called before every execution, as the display test and the joystick set-up also do.
    publishedSymbols();
    // log and shownError are shared by every test, so both are emptied here and a run's expected
    // vector covers only what that run appended.
    log.clear();
    shownError.clear();
    // execute returns once the body ends or the program is ended, as with a close request in the
    // Waits test, so the checks after run see the finished log.
    runtimeGetRuntime()->execute(body, host, false);
}

// Key messages as the window sends them for a scan code (extended keys + 0x80).
void keyDownMsg(int code) {
    // The message is only queued; the next input command reads it, which is why KeyDown right
    // after keyDownMsg already reads the key as held.
    pf::postMessage(pf::keyMessage(code, true));
}
void keyUpMsg(int code) {
    pf::postMessage(pf::keyMessage(code, false));
}
// One press and one release: one hit counted and, for a key with a character, one character
// queued.
void typeKey(int code) {
    keyDownMsg(code);
    keyUpMsg(code);
}

// Builds the "what value" entries the expected vectors use, e.g. note("hits", 44) gives "hits 44".
void note(const std::string &what, int value) {
    log.push_back(what + " " + std::to_string(value));
}

// ---- keyboard, text mode (window messages) ----

TEST(Keyboard, HeldFlagsAndHitCountsFromKeyMessagesWithAnyKeyNumber) {
    // Key numbers are taken modulo 256: 257 and -255 both give key 1, and INT32_MIN + 1 is
    // -2147483647, whose C++ remainder by 256 is -255, again key 1 once brought into 0..255; key 0
    // reads as never held.
    run([] {
        auto keyDown = cmd<Int1Fn>("%KeyDown%key");
        auto keyHit = cmd<Int1Fn>("%KeyHit%key");
        keyDownMsg(1);
        note("down 1", keyDown(1));
        note("down 257", keyDown(257));
        note("down -255", keyDown(-255)); // -255 mod 256 = 1
        note("down 0", keyDown(0));
        note("down huge", keyDown(INT32_MIN + 1));
        keyUpMsg(1);
        note("up 1", keyDown(1));
        // 300 presses of key 30 read back as 44 hits, which is 300 - 256, so the count behaves as
        // an 8-bit counter.
        for (int i = 0; i < 300; ++i)
            typeKey(30);
        note("hits", keyHit(30));
        // KeyHit hands back the count and resets it: the second call reads 0.
        note("hits again", keyHit(30));
    });
    std::vector<std::string> expected{"down 1 1", "down 257 1", "down -255 1", "down 0 0", "down huge 1",
                                      "up 1 0", "hits 44", "hits again 0"};
    EXPECT_EQ(log, expected);
}

TEST(Keyboard, AutoRepeatQueuesAgainWithoutANewHit) {
    // Three downs before one up are one press and two auto-repeats: KeyHit counts 1, yet GetKey
    // gives 'a' (97) three times before the empty queue gives 0.
    run([] {
        keyDownMsg(30);
        keyDownMsg(30);
        keyDownMsg(30);
        keyUpMsg(30);
        note("hits", cmd<Int1Fn>("%KeyHit%key")(30));
        auto getKey = cmd<IntFn>("%GetKey");
        note("key", getKey());
        note("key", getKey());
        note("key", getKey());
        note("key", getKey());
    });
    std::vector<std::string> expected{"hits 1", "key 97", "key 97", "key 97", "key 0"};
    EXPECT_EQ(log, expected);
}

// One GetKey case: the modifier scan codes held, the key's scan code, and the character GetKey
// must give, 0 where the press gives none.
struct Translation {
    std::vector<int> held; // modifiers held while the key is pressed
    int code;
    int character;
};

// US cases, with scan codes as the scan code table test names them: 42 and 54 Shift, 29 and 157
// Ctrl, 56 Left Alt; 29 + 0x1E (Ctrl+A) gives 1, Ctrl with Alt gives 0, the navigation keys 199,
// 207, 210, 211, 201, 209, 200, 208, 205 and 203 give 1 to 6 and 28 to 31, and F1, Shift alone and
// the keypad's 0x47 give 0.
std::vector<Translation> translations() {
    return {
        {{}, 0x1E, 'a'},      {{42}, 0x1E, 'A'},     {{54}, 0x2C, 'Z'},      {{}, 0x02, '1'},
        {{42}, 0x02, '!'},    {{}, 0x0B, '0'},       {{42}, 0x0D, '+'},      {{}, 0x35, '/'},
        {{}, 0x39, ' '},      {{}, 0x1C, 13},        {{}, 156, 13},          {{}, 0x0E, 8},
        {{}, 0x01, 27},       {{}, 0x0F, 9},         {{29}, 0x1E, 1},        {{157}, 0x2C, 26},
        {{29, 56}, 0x1E, 0},  {{}, 199, 1},          {{}, 207, 2},           {{}, 210, 3},
        {{}, 211, 4},         {{}, 201, 5},          {{}, 209, 6},           {{}, 200, 28},
        {{}, 208, 29},        {{}, 205, 30},         {{}, 203, 31},          {{}, 0x3B, 0},
        {{}, 0x2A, 0},        {{}, 0x37, '*'},       {{}, 0x4A, '-'},        {{}, 0x4E, '+'},
        {{}, 0xB5, '/'},      {{}, 0x47, 0},         {{42}, 0x28, '"'},      {{}, 0x29, '`'},
    };
}

// Every case through GetKey in one run, each press taken with its modifiers held; the log against
// the cases' characters.
void expectTranslations(const std::vector<Translation> &translations) {
    // run takes a plain function pointer, so the body cannot capture; the cases reach it through
    // this static, which each call overwrites.
    static std::vector<Translation> cases;
    cases = translations;
    run([] {
        auto getKey = cmd<IntFn>("%GetKey");
        for (const Translation &t : cases) {
            // The modifiers are held (their own presses dropped from the queue), then the key.
            for (int m : t.held)
                keyDownMsg(m);
            // FlushKeys empties the queue but keeps held keys held, so the modifiers still apply
            // to the key pressed next.
            cmd<void()>("FlushKeys")();
            keyDownMsg(t.code);
            // Exactly one entry per case, "code character", taken right after the key goes down.
            note(std::to_string(t.code), getKey());
            keyUpMsg(t.code);
            for (int m : t.held)
                keyUpMsg(m);
            // The modifiers' own presses translate to nothing.
            while (int c = getKey())
                note("extra", c);
        }
    });
    // Built from the same cases in the same order, so log and expected line up entry for entry.
    std::vector<std::string> expected;
    for (const Translation &t : translations)
        expected.push_back(std::to_string(t.code) + " " + std::to_string(t.character));
    EXPECT_EQ(log, expected);
}

// GetKey under the US layout (the default where there is no display).
TEST(Keyboard, GetKeyTranslatesScanCodesWithTheModifiersHeld) {
    // No layout is chosen here, so the default named in the comment above is the one under test.
    expectTranslations(translations());
}

// Other layouts give their own characters: shifted digits, AltGr (Right Alt, 184) symbols, their
// letters (Windows-1252 bytes); dead keys type nothing; Ctrl works on the layout's letters.
struct LayoutTranslations {
    // Passed to pf::useKeyboardLayout and used as the instantiated test's name.
    const char *layout;
    std::vector<Translation> cases;
};

// Lets googletest print the parameter as its layout name in failure messages.
void PrintTo(const LayoutTranslations &k, std::ostream *out) {
    *out << k.layout;
}

class KeyboardLayouts : public testing::TestWithParam<LayoutTranslations> {
protected:
    // googletest runs TearDown after every case, even one ended early by the ASSERT below, so this
    // layout call always follows the test body.
    void TearDown() override {
        pf::useKeyboardLayout("");
    }
};

TEST_P(KeyboardLayouts, GetKeyGivesTheLayoutsCharacters) {
    // A layout that cannot be chosen stops the case before any run.
    ASSERT_TRUE(pf::useKeyboardLayout(GetParam().layout));
    expectTranslations(GetParam().cases);
}

// Each layout becomes its own test named after it (de, fr). In de, 0x15 gives 'z' and Ctrl with it
// 26, so Ctrl follows the layout's letter; 0x29 and 0x0D are dead keys giving 0; Left Alt (56)
// with 0x10 still gives 'q' while Ctrl with Alt gives 0. In fr, Ctrl with 0x10 gives 1, the
// layout's 'a'.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyboardLayouts,
    testing::Values(
        LayoutTranslations{"de",
                           {{{}, 0x15, 'z'},       {{}, 0x2C, 'y'},        {{42}, 0x15, 'Z'},     {{42}, 0x08, '/'},
                            {{54}, 0x03, '"'},     {{42}, 0x04, 0xA7},     {{42}, 0x0B, '='},     {{184}, 0x10, '@'},
                            {{184}, 0x12, 0x80},   {{184}, 0x08, '{'},     {{184}, 0x09, '['},    {{184}, 0x0C, '\\'},
                            {{184}, 0x56, '|'},    {{}, 0x56, '<'},        {{}, 0x28, 0xE4},      {{42}, 0x28, 0xC4},
                            {{}, 0x27, 0xF6},      {{}, 0x1A, 0xFC},       {{}, 0x0C, 0xDF},      {{}, 0x29, 0},
                            {{}, 0x0D, 0},         {{29}, 0x15, 26},       {{56}, 0x10, 'q'},     {{29, 56}, 0x10, 0},
                            {{}, 0x35, '-'},       {{42}, 0x33, ';'}}},
        LayoutTranslations{"fr",
                           {{{}, 0x10, 'a'},       {{}, 0x1E, 'q'},        {{}, 0x2C, 'w'},       {{}, 0x27, 'm'},
                            {{}, 0x02, '&'},       {{42}, 0x02, '1'},      {{54}, 0x0B, '0'},     {{}, 0x03, 0xE9},
                            {{42}, 0x03, '2'},     {{}, 0x08, 0xE8},       {{}, 0x0A, 0xE7},      {{}, 0x0B, 0xE0},
                            {{184}, 0x0B, '@'},    {{184}, 0x05, '{'},     {{184}, 0x06, '['},    {{184}, 0x04, '#'},
                            {{184}, 0x12, 0x80},   {{184}, 0x03, '~'},     {{}, 0x1A, 0},         {{29}, 0x10, 1},
                            {{42}, 0x32, '?'}}}),
    [](const testing::TestParamInfo<LayoutTranslations> &info) { return std::string(info.param.layout); });

// 33 presses, alternating 0x1E ('a') and 0x1E + 0x12 = 0x30 ('b'), leave 32 characters: the queue
// holds at most 32.
TEST(Keyboard, ThirtyThreeQueuedPressesKeepThirtyTwo) {
    run([] {
        for (int i = 0; i < 33; ++i)
            typeKey(0x1E + (i % 2) * 0x12); // a, b, a, b, ...
        auto getKey = cmd<IntFn>("%GetKey");
        int taken = 0;
        // GetKey gives 0 on an empty queue, which ends the count.
        while (getKey())
            ++taken;
        note("taken", taken);
    });
    std::vector<std::string> expected{"taken 32"};
    EXPECT_EQ(log, expected);
}

// After FlushKeys the key is still held, but its hit and its queued character are gone.
TEST(Keyboard, FlushKeysKeepsHeldKeysAndDropsHitsAndPresses) {
    run([] {
        keyDownMsg(30);
        cmd<void()>("FlushKeys")();
        note("down", cmd<Int1Fn>("%KeyDown%key")(30));
        note("hits", cmd<Int1Fn>("%KeyHit%key")(30));
        note("key", cmd<IntFn>("%GetKey")());
    });
    std::vector<std::string> expected{"down 1", "hits 0", "key 0"};
    EXPECT_EQ(log, expected);
}

// Shift alone and F1 queue presses without a character; WaitKey passes over both and returns 'b'
// (98) for 0x30.
TEST(Keyboard, WaitKeySkipsPressesWithoutACharacter) {
    run([] {
        typeKey(42);   // Shift alone
        typeKey(0x3B); // F1
        typeKey(0x30); // b
        note("key", cmd<IntFn>("%WaitKey")());
    });
    std::vector<std::string> expected{"key 98"};
    EXPECT_EQ(log, expected);
}

// Pushes an SDL window focus event for the runtime window rather than a posted KvMessage; the
// runtime only sees it when it next reads SDL's events, as the Flip below does.
void focus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(pf::sdlWindow());
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

// Graphics mode reads the keyboard source: SDL's key events in order, at most 32 between two
// updates, a held key queued once.
TEST(KeyboardGraphics, KeysFromTheKeyboardSource) {
    // In graphics mode 286 reads as key 30 (286 - 256), a held key gives one character and then 0,
    // and Left (203) and keypad Enter (156) give 31 and 13 while keypad Enter leaves key 28 not
    // held.
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        auto keyDown = cmd<Int1Fn>("%KeyDown%key");
        auto keyHit = cmd<Int1Fn>("%KeyHit%key");
        auto getKey = cmd<IntFn>("%GetKey");
        note("down before", keyDown(30));
        sdlKey(30, true);
        note("down", keyDown(30));
        note("down 286", keyDown(286));
        note("char", getKey());
        note("none", getKey());
        sdlKey(30, false);
        note("released", keyDown(30));
        note("hits", keyHit(30));
        // 20 presses and 20 releases between two updates: the source keeps the first 32 events.
        for (int i = 0; i < 20; ++i) {
            sdlKey(0x30, true);
            sdlKey(0x30, false);
        }
        // Of the 40 events only the first 32 are kept, i.e. 16 press and release pairs, hence 16
        // hits.
        note("hits of 40 events", keyHit(0x30));
        cmd<void()>("FlushKeys")();
        sdlKey(203, true);
        sdlKey(156, true);
        note("left", getKey());
        note("keypad enter", getKey());
        note("left held", keyDown(203));
        note("keypad enter held", keyDown(156));
        note("enter not held", keyDown(28));
    });
    std::vector<std::string> expected{"down before 0", "down 1", "down 286 1", "char 97", "none 0", "released 0",
                                      "hits 1", "hits of 40 events 16", "left 31", "keypad enter 13",
                                      "left held 1", "keypad enter held 1", "enter not held 0"};
    EXPECT_EQ(log, expected);
}

// Losing the focus in graphics mode unacquires the keyboard; the next acquisition clears the
// tables: a key held throughout reads as not down, and no hits or presses are pending.
TEST(KeyboardGraphics, LosingAndRegainingTheFocusClearsHeldKeysAndHits) {
    // Key 30 stays physically down through the focus loss, yet reads as up afterwards; the unread
    // press of 0x2E leaves no hit and no character either.
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        auto keyDown = cmd<Int1Fn>("%KeyDown%key");
        sdlKey(30, true);
        sdlKey(0x30, true);
        sdlKey(0x30, false);
        note("held", keyDown(30));
        sdlKey(0x2E, true); // pressed, not yet read when the focus goes
        focus(false);
        focus(true);
        // vwait 0; the call is here for the event handling it does, which takes in both focus
        // events.
        cmd<void(int32_t)>("Flip%vwait=1")(0); // delivers the focus messages
        note("held after", keyDown(30));
        note("hits after", cmd<Int1Fn>("%KeyHit%key")(0x30));
        note("c hits after", cmd<Int1Fn>("%KeyHit%key")(0x2E));
        note("key after", cmd<IntFn>("%GetKey")());
    });
    std::vector<std::string> expected{"held 1", "held after 0", "hits after 0", "c hits after 0", "key after 0"};
    EXPECT_EQ(log, expected);
}

// A held key's auto-repeat in graphics mode is no new press: counted and queued once.
TEST(KeyboardGraphics, AutoRepeatIsNoNewPress) {
    // The third sdlKey argument marks the event as a repeat: unlike the text-mode test above, the
    // repeats add neither hits nor characters, so GetKey gives 97 once and then 0 while the key
    // stays held.
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        auto getKey = cmd<IntFn>("%GetKey");
        note("down before", cmd<Int1Fn>("%KeyDown%key")(30));
        sdlKey(30, true);
        sdlKey(30, true, true);
        sdlKey(30, true, true);
        note("hits", cmd<Int1Fn>("%KeyHit%key")(30));
        note("key", getKey());
        note("key", getKey());
        note("held", cmd<Int1Fn>("%KeyDown%key")(30));
    });
    std::vector<std::string> expected{"down before 0", "hits 1", "key 97", "key 0", "held 1"};
    EXPECT_EQ(log, expected);
}

// A close request while a command waits ends the program: nothing after the wait runs.
TEST(Waits, EndTheProgramWhenTheWindowIsClosed) {
    // Each wait starts with a close message already queued; only "waiting 1" may be logged, since
    // the program ends inside the wait and the "after" note never runs.
    for (const char *wait : {"%WaitKey", "%WaitMouse", "%MouseWait", "$Input$prompt"}) {
        // Static for the same reason as cases above: the body is captureless and reads the command
        // name from here.
        static const char *current;
        current = wait;
        run([] {
            pf::postMessage({KV_WM_CLOSE, 0, 0});
            note("waiting", 1);
            // Input takes a string prompt and returns a string, so it is called through its own
            // signature.
            if (std::string(current) == "$Input$prompt")
                cmd<RtString *(RtString *)>(current)(newString(""));
            else
                cmd<IntFn>(current)();
            note("after", 1);
        });
        std::vector<std::string> expected{"waiting 1"};
        EXPECT_EQ(log, expected) << wait;
        EXPECT_EQ(shownError, "") << wait;
    }
}

// The host pauses while WaitKey waits, and resumes; the wait goes on and returns the key.
TEST(Waits, PauseAndResumeWhileWaitingForAKey) {
    // Order of events: the body posts KV_WM_USER + 1, WaitKey's message handling hands it to
    // onWake(1), which pauses (logging "stopped") and posts KV_WM_USER + 2; onWake(2) types 'a'
    // and resumes (logging "running"), and WaitKey then returns 97.
    Host host;
    host.onWake = [](uint32_t n) {
        if (n == 1) {
            runtimeGetRuntime()->pause();
            pf::postMessage({KV_WM_USER + 2, 0, 0});
        } else if (n == 2) {
            typeKey(0x1E);
            runtimeGetRuntime()->resume();
        }
    };
    run(
        [] {
            pf::postMessage({KV_WM_USER + 1, 0, 0});
            note("key", cmd<IntFn>("%WaitKey")());
        },
        &host);
    std::vector<std::string> expected{"running", "stopped", "running", "key 97"};
    EXPECT_EQ(log, expected);
}

// The key and mouse messages the window makes of SDL's events carry these words, as a host sees
// them in filterMessage (and may post them through kvPostMessage): lParam of a key message holds
// the repeat count 1, the scan code's low seven bits in bits 16-22, the extended flag in bit 24,
// the previous state in bit 30 and the transition in bit 31; a mouse message has the buttons held
// in wParam (1 left, 2 right, 16 middle) and the signed client point x | y << 16 in lParam.
TEST(InputMessages, WindowEventsGiveTheWordsHostsSee) {
    // Static so the captureless onMessage lambda can reach it; cleared because it outlives each
    // test.
    static std::vector<std::string> seen;
    seen.clear();
    Host host;
    host.onMessage = [](const KvMessage &m) {
        // Keeps the key and mouse messages in this range and leaves out timer messages, which the
        // expected list does not include.
        if (m.message >= KV_WM_KEYDOWN && m.message <= KV_WM_MBUTTONUP && m.message != KV_WM_TIMER) {
            char words[40];
            // Message as four hex digits, wParam in hex, lParam as eight hex digits.
            snprintf(words, sizeof words, "%04X %X %08X", m.message, m.wParam, static_cast<uint32_t>(m.lParam));
            seen.push_back(words);
        }
    };
    run(
        [] {
            sdlKey(0x1E, true);
            sdlKey(0x1E, true, true);
            sdlKey(0x1E, false);
            sdlKey(203, true); // Left, an extended key
            sdlKey(203, false);
            sdlKey(56, true); // Left Alt: the system-key messages
            sdlKey(56, false);
            sdlKey(0x44, true); // F10
            sdlKey(0x44, false);
            sdlMouseMotion(150, 100, SDL_BUTTON_LMASK);
            sdlMouseButton(SDL_BUTTON_RIGHT, true, -5, -7);
            sdlMouseButton(SDL_BUTTON_MIDDLE, true, 319, 2);
            sdlMouseButton(SDL_BUTTON_LEFT, false, 0, 0);
            sdlMouseMotion(0, 0, 0);
            cmd<Int1Fn>("%KeyDown%key")(1); // delivers them
        },
        &host);
    // Worked words: a repeat of 0x1E sets bit 30 (401E0001), its release bits 30 and 31
    // (C01E0001); Left, 203 = 0x80 + 0x4B, keeps 0x4B and sets bit 24 (014B0001); Left Alt and F10
    // give 0104/0105. Mouse: 150, 100 is 0x96 | 0x64 << 16; right down with left held gives
    // buttons 1 | 2 = 3 and -5, -7 as FFFB, FFF9; middle down adds 16 (0x13) at 319 = 0x13F; left
    // up leaves 0x12.
    std::vector<std::string> expected{"0100 0 001E0001",  "0100 0 401E0001", "0101 0 C01E0001", "0100 0 014B0001",
                                      "0101 0 C14B0001",  "0104 0 00380001", "0105 0 C0380001", "0104 0 00440001",
                                      "0105 0 C0440001",  "0200 1 00640096", "0204 3 FFF9FFFB", "0207 13 0002013F",
                                      "0202 12 00000000", "0200 0 00000000"};
    EXPECT_EQ(seen, expected);
}

// ---- mouse ----

// A mouse message as the window sends it: the buttons held and the client point.
void mouseMsg(uint32_t message, uint32_t buttons, int x, int y) {
    // pf::mouseMessage packs the buttons and point into the words described in the test above.
    pf::postMessage(pf::mouseMessage(message, buttons, x, y));
}

// Windowed 640 x 480 graphics stretched over the 320 x 320 client area: client points scale to
// buffer pixels, truncated toward zero, unclamped while a button is held.
TEST(Mouse, WindowMessagesGiveBufferPixelsAndButtons) {
    // A 320 x 320 client over a 640 x 480 buffer gives 2 buffer pixels per client unit across and
    // 1.5 down: (150, 100) becomes (300, 150), (319, 319) becomes (638, 478) after truncating
    // 478.5, and (-5, -7) with the left button held becomes (-10, -10) from -10.5.
    run([] {
        int cw = 0, ch = 0;
        pf::clientSize(cw, ch);
        // Both client sizes in one note: 320 and 320 give 320320.
        note("client", cw * 1000 + ch);
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        auto mouseX = cmd<IntFn>("%MouseX"), mouseY = cmd<IntFn>("%MouseY");
        mouseMsg(KV_WM_MOUSEMOVE, 0, 150, 100);
        note("x", mouseX());
        note("y", mouseY());
        mouseMsg(KV_WM_MOUSEMOVE, 0, 319, 319);
        note("x", mouseX());
        note("y", mouseY());
        mouseMsg(KV_WM_LBUTTONDOWN, pf::MOUSE_LEFT, 10, 10);
        mouseMsg(KV_WM_MOUSEMOVE, pf::MOUSE_LEFT, -5, -7);
        note("x", mouseX());
        note("y", mouseY());
        auto mouseDown = cmd<Int1Fn>("%MouseDown%button"), mouseHit = cmd<Int1Fn>("%MouseHit%button");
        // With the left button held, 5 and -3 read as button 1 and 4 as button 0, as button
        // numbers reduced modulo 4 would.
        note("down 1", mouseDown(1));
        note("down 5", mouseDown(5));
        note("down -3", mouseDown(-3));
        note("down 0", mouseDown(0));
        note("down 4", mouseDown(4));
        // FlushMouse keeps the held left button but drops its hit and its queued press.
        cmd<void()>("FlushMouse")();
        note("held after flush", mouseDown(1));
        note("hits after flush", mouseHit(1));
        note("get after flush", cmd<IntFn>("%GetMouse")());
        mouseMsg(KV_WM_LBUTTONUP, 0, 10, 10);
        mouseMsg(KV_WM_RBUTTONDOWN, pf::MOUSE_RIGHT, 10, 10);
        note("get", cmd<IntFn>("%GetMouse")());
        mouseMsg(KV_WM_RBUTTONUP, 0, 10, 10);
        mouseMsg(KV_WM_MBUTTONDOWN, pf::MOUSE_MIDDLE, 10, 10);
        note("wait", cmd<IntFn>("%WaitMouse")());
        // Reading the presses through GetMouse and WaitMouse leaves MouseHit's counts at 1.
        note("hits 2", mouseHit(2));
        note("hits 3", mouseHit(3));
    });
    std::vector<std::string> expected{"client 320320",
                                      "x 300", "y 150", "x 638", "y 478", "x -10", "y -10",
                                      "down 1 1", "down 5 1", "down -3 1", "down 0 0", "down 4 0",
                                      "held after flush 1", "hits after flush 0", "get after flush 0",
                                      "get 2", "wait 3", "hits 2 1", "hits 3 1"};
    EXPECT_EQ(log, expected);
}

// (100, 60) in the client is buffer (200, 90), so the first speeds are measured from 0; a second
// query gives 0, and MoveMouse resets the reference so both speeds read 0 and MouseX gives 100.
TEST(Mouse, SpeedsMeasureFromTheLastQueryOrMoveMouse) {
    run([] {
        cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(640, 480, 0);
        auto xs = cmd<IntFn>("%MouseXSpeed"), ys = cmd<IntFn>("%MouseYSpeed");
        mouseMsg(KV_WM_MOUSEMOVE, 0, 100, 60);
        note("xs", xs());
        note("xs", xs());
        note("ys", ys());
        cmd<void(int32_t, int32_t)>("MoveMouse%x%y")(100, 50);
        note("xs", xs());
        note("ys", ys());
        note("x", cmd<IntFn>("%MouseX")());
    });
    std::vector<std::string> expected{"xs 200", "xs 0", "ys 90", "xs 0", "ys 0", "x 100"};
    EXPECT_EQ(log, expected);
}

// Without a Graphics call MouseDown answers 0, but MouseX ends the program, so "after" is never
// logged.
TEST(Mouse, PositionCommandsNeedGraphicsModeButtonsDoNot) {
    run([] {
        note("down", cmd<Int1Fn>("%MouseDown%button")(1));
        note("x", cmd<IntFn>("%MouseX")());
        note("after", 1);
    });
    std::vector<std::string> expected{"down 0"};
    EXPECT_EQ(log, expected);
}

// ---- joysticks: SDL's virtual joystick ----

class Joysticks : public testing::Test {
protected:
    // Static so the static axis and button helpers, called from captureless run bodies, can reach
    // the handle and device index.
    static inline SDL_Joystick *stick = nullptr;
    static inline int deviceIndex = -1;

    void SetUp() override {
        publishedSymbols();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // A virtual game controller with 3 axes, 12 buttons and no hats, as
        // SDL_JoystickAttachVirtual's arguments give.
        deviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 12, 0);
        ASSERT_GE(deviceIndex, 0) << SDL_GetError();
        // The test's own handle moves the device; the runtime opens it again when input opens.
        stick = SDL_JoystickOpen(deviceIndex);
        ASSERT_NE(stick, nullptr);
    }
    void TearDown() override {
        SDL_JoystickClose(stick);
        SDL_JoystickDetachVirtual(deviceIndex);
    }
    static void axis(int a, int value) {
        // Axis values 0-65535 are SDL's -32768..32767.
        SDL_JoystickSetVirtualAxis(stick, a, static_cast<Sint16>(value - 32768));
    }
    static void button(int b, bool pressed) {
        SDL_JoystickSetVirtualButton(stick, b, pressed ? 1 : 0);
    }
};

// 32767 on the -1..+1 scale: 32767 * k - 1 in single precision, k = 0x38000080 as a float.
float centreValue() {
    uint32_t bits = 0x38000080;
    float k;
    memcpy(&k, &bits, 4);
    // volatile stores the product and the difference as floats, so each step is rounded to single
    // precision before the next, as the bit comparison below needs.
    volatile float product = 32767.0f * k;
    volatile float result = product - 1.0f;
    return result;
}

// An axis value in 0..65535, the exact JoyX expected for it (0 meaning not checked), and the
// expected direction.
struct AxisCase {
    int value;
    float joyX;
    int dir;
};

TEST_F(Joysticks, TypeAxesAndDirectionsBeforeGraphics) {
    // The direction changes between 21844 and 21845 and between 43690 and 43691; values in between
    // read as 0.
    static const AxisCase cases[] = {
        {0, -1.0f, -1},          {65535, 1.0f, 1},    {32767, centreValue(), 0},
        {21844, 0, -1},          {21845, 0, 0},       {43690, 0, 0},
        {43691, 0, 1},
    };
    run([] {
        // Port 8 answers like port 0 and port 1 has no controller, as ports reduced modulo 8
        // would; Y and Z below are read at ports -8 and 16 for the same reason.
        note("type", cmd<Int1Fn>("%JoyType%port=0")(0));
        note("type 8", cmd<Int1Fn>("%JoyType%port=0")(8));
        note("type 1", cmd<Int1Fn>("%JoyType%port=0")(1));
        for (const AxisCase &c : cases) {
            axis(0, c.value);
            axis(1, c.value);
            axis(2, c.value);
            float x = cmd<FloatFn>("#JoyX%port=0")(0);
            float y = cmd<FloatFn>("#JoyY%port=0")(-8);
            float z = cmd<FloatFn>("#JoyZ%port=0")(16);
            // Compared as bits, so any rounding difference in the float fails the case; Y and Z
            // only need to equal X, since all three axes hold the same value.
            if (c.joyX != 0) {
                uint32_t a, b;
                memcpy(&a, &x, 4);
                memcpy(&b, &c.joyX, 4);
                note("x bits match " + std::to_string(c.value), a == b);
                note("y z", x == y && y == z);
            }
            note("dir " + std::to_string(c.value), cmd<Int1Fn>("%JoyXDir%port=0")(0));
            note("ydir", cmd<Int1Fn>("%JoyYDir%port=0")(0) == cmd<Int1Fn>("%JoyZDir%port=0")(0));
        }
    });
    std::vector<std::string> expected{"type 1", "type 8 1", "type 1 0"};
    for (const AxisCase &c : cases) {
        if (c.joyX != 0) {
            expected.push_back("x bits match " + std::to_string(c.value) + " 1");
            expected.push_back("y z 1");
        }
        expected.push_back("dir " + std::to_string(c.value) + " " + std::to_string(c.dir));
        expected.push_back("ydir 1");
    }
    EXPECT_EQ(log, expected);
}

TEST_F(Joysticks, ButtonsHitsQueueAndFlush) {
    run([] {
        auto joyDown = cmd<Int2Fn>("%JoyDown%button%port=0");
        auto joyHit = cmd<Int2Fn>("%JoyHit%button%port=0");
        auto getJoy = cmd<Int1Fn>("%GetJoy%port=0");
        // Button 3 is SDL's button 2.
        button(2, true);
        note("down 3", joyDown(3, 0));
        button(2, false);
        note("down 3", joyDown(3, 0));
        button(2, true);
        note("down 35", joyDown(35, 0)); // 35 mod 32 = 3
        button(2, false);
        // This read takes in the release before KeyHit-style counting is checked: two presses give
        // hits 2, and the next call reads 0.
        joyDown(3, 0);
        note("hits 3", joyHit(3, 0));
        note("hits 3", joyHit(3, 0));
        // GetJoy hands back the two queued presses of button 3, the second through port -8, then
        // 0.
        note("get", getJoy(0));
        note("get", getJoy(-8));
        note("get", getJoy(0));
        button(0, true);
        note("down 0", joyDown(0, 0));
        // SDL's button 0 is button 1 here: button 0 reads 0, and -31 reduced modulo 32 is 1, held.
        note("down -31", joyDown(-31, 0)); // -31 mod 32 = 1
        cmd<void()>("FlushJoy")();
        note("held after flush", joyDown(1, 0));
        note("get after flush", getJoy(0));
        button(0, false);
        joyDown(1, 0);
        button(4, true);
        // SDL button 4 is button 5; an empty port and port -1 return -1 at once instead of
        // waiting.
        note("wait", cmd<Int1Fn>("%WaitJoy%port=0")(0));
        note("wait empty port", cmd<Int1Fn>("%WaitJoy%port=0")(3));
        note("wait negative port", cmd<Int1Fn>("%JoyWait%port=0")(-1));
        note("down on empty port", joyDown(1, 5));
        uint32_t bits;
        float x = cmd<FloatFn>("#JoyX%port=0")(5);
        memcpy(&bits, &x, 4);
        // 0xBF800000 is the bit pattern of -1.0f: an empty port's X sits at the far left, which is
        // also why its direction reads -1.
        note("x on empty port", bits == 0xBF800000u);
        note("xdir on empty port", cmd<Int1Fn>("%JoyXDir%port=0")(5));
    });
    std::vector<std::string> expected{"down 3 1", "down 3 0", "down 35 1", "hits 3 2", "hits 3 0", "get 3", "get 3",
                                      "get 0", "down 0 0", "down -31 1", "held after flush 1", "get after flush 0",
                                      "wait 5", "wait empty port -1", "wait negative port -1",
                                      "down on empty port 0", "x on empty port 1", "xdir on empty port -1"};
    EXPECT_EQ(log, expected);
}

// No virtual stick is attached here: type 0, WaitJoy -1 without blocking, and the extreme port
// numbers still answer, GetJoy 0 and direction -1.
TEST(JoysticksAbsent, PortsWithoutAControllerAnswerFromZeroTables) {
    run([] {
        note("type", cmd<Int1Fn>("%JoyType%port=0")(0));
        note("wait", cmd<Int1Fn>("%WaitJoy%port=0")(0));
        note("get", cmd<Int1Fn>("%GetJoy%port=0")(INT32_MIN));
        note("dir", cmd<Int1Fn>("%JoyXDir%port=0")(INT32_MAX));
    });
    std::vector<std::string> expected{"type 0", "wait -1", "get 0", "dir -1"};
    EXPECT_EQ(log, expected);
}

// ---- the scan code table ----

TEST(ScanCodes, EveryKeyOfTheTableMapsBackAndTheBlocksAreComplete) {
    // SDL scancode -> scan code -> a scancode with the same scan code.
    int mapped = 0;
    // Each SDL scancode that maps to a scan code must map back to some scancode with the same scan
    // code; scancode 0 and unmapped ones are skipped.
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        int code = pf::scanCodeOfSdl(sc);
        if (!code)
            continue;
        ++mapped;
        // Several SDL scancodes may share a code, so the round trip compares codes, not scancodes.
        EXPECT_EQ(pf::scanCodeOfSdl(pf::sdlOfScanCode(code)), code) << sc;
    }
    // At least 120 of SDL's scancodes must map to a code.
    EXPECT_GE(mapped, 120);
    struct Named {
        SDL_Scancode sdl;
        int code;
    };
    const Named named[] = {
        {SDL_SCANCODE_ESCAPE, 1},    {SDL_SCANCODE_A, 30},       {SDL_SCANCODE_Z, 44},        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_0, 11},        {SDL_SCANCODE_RETURN, 28},  {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_LEFT, 203},    {SDL_SCANCODE_RIGHT, 205},  {SDL_SCANCODE_DOWN, 208},    {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F10, 68},      {SDL_SCANCODE_F11, 87},     {SDL_SCANCODE_F12, 88},      {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_RSHIFT, 54},   {SDL_SCANCODE_LCTRL, 29},   {SDL_SCANCODE_RCTRL, 157},   {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_RALT, 184},    {SDL_SCANCODE_LGUI, 219},   {SDL_SCANCODE_RGUI, 220},    {SDL_SCANCODE_APPLICATION, 221},
        {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_PAUSE, 197}, {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_HOME, 199},    {SDL_SCANCODE_END, 207},    {SDL_SCANCODE_PAGEUP, 201},  {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_KP_0, 82},     {SDL_SCANCODE_KP_9, 73},    {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_CAPSLOCK, 58},
    };
    for (const Named &n : named)
        EXPECT_EQ(pf::scanCodeOfSdl(n.sdl), n.code) << SDL_GetScancodeName(n.sdl);
    // Every letter and digit key, SDL_SCANCODE_A through SDL_SCANCODE_0, has a code.
    for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; ++sc)
        EXPECT_NE(pf::scanCodeOfSdl(sc), 0) << sc;
    for (int sc = SDL_SCANCODE_RETURN; sc <= SDL_SCANCODE_KP_PERIOD; ++sc)
        if (sc != 50 /* no key of its own in the classic numbering */)
            EXPECT_NE(pf::scanCodeOfSdl(sc), 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    // Out-of-range inputs give 0 both ways: negative numbers, a scancode past SDL's table, and
    // 256, one past the largest scan code 255.
    EXPECT_EQ(pf::scanCodeOfSdl(-1), 0);
    EXPECT_EQ(pf::scanCodeOfSdl(100000), 0);
    EXPECT_EQ(pf::sdlOfScanCode(-5), 0);
    EXPECT_EQ(pf::sdlOfScanCode(256), 0);
}

} // namespace
