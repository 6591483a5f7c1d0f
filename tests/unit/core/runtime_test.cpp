// The Runtime interface driven as a host drives it: enumeration, execute with a Debugger, pause,
// step and resume, start-up failures and the resources destroyed with the window.
#include "runtime/core/runtime.h"
#include "runtime/core/linker.h"
#include "runtime/core/modules.h"
#include "runtime/core/symbols.h"
#include "runtime/graphics/graphics.h"
#include "runtime/lang/strings.h"

#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

// The program-side view: published functions looked up by symbol, called as compiled code does.
void (*debugStmt)(int32_t, int32_t);
void (*stopCommand)();
void (*graphicsCommand)(int32_t, int32_t, int32_t);

void lookUpSymbols(Runtime &runtime) {
    while (const char *sym = runtime.nextSym()) {
        if (strcmp(sym, "_kvDebugStmt") == 0)
            debugStmt = reinterpret_cast<void (*)(int32_t, int32_t)>(static_cast<uintptr_t>(runtime.symValue(sym)));
        if (strcmp(sym, "Stop") == 0)
            stopCommand = reinterpret_cast<void (*)()>(static_cast<uintptr_t>(runtime.symValue(sym)));
        if (strcmp(sym, "Graphics%width%height%depth=0") == 0)
            graphicsCommand =
                reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(static_cast<uintptr_t>(runtime.symValue(sym)));
    }
}

void wake() {
    pf::postMessage(KvMessage{KV_WM_USER + 1, 0, 0});
}

// A host that logs every call and reacts to statements through `onStmt`.
class TestDebugger : public Debugger {
public:
    std::function<void(int)> onStmt = [](int) {};
    std::function<void()> onFilter = [] {};
    std::function<void()> onStopped = [] {};

    void *window() override {
        events.push_back("window");
        return nullptr;
    }
    void running() override {
        events.push_back("running");
    }
    void stopped() override {
        events.push_back("stopped");
        onStopped();
    }
    bool filterMessage(const KvMessage *m) override {
        if (m->message == KV_WM_USER + 1) {
            events.push_back("wake");
            onFilter();
            return true;
        }
        return false;
    }
    void debugStmt(int32_t a, int32_t) override {
        events.push_back("stmt " + std::to_string(a));
        onStmt(a);
    }
    void debugEnter(int32_t, int32_t, int32_t) override {
    }
    void debugLeave() override {
    }
    void showError(const char *text) override {
        events.push_back(std::string("error ") + text);
    }
};

Runtime &runtime() {
    Runtime &r = *runtimeGetRuntime();
    static bool started = [&] {
        r.startup(nullptr);
        lookUpSymbols(r);
        return true;
    }();
    (void)started;
    return r;
}

void threeStatements() {
    debugStmt(1, 0);
    debugStmt(2, 0);
    debugStmt(3, 0);
}

TEST(SymbolRegistry, EnumeratesInByteOrderOnceAndRestartsAfterTheEnd) {
    Runtime &r = *runtimeGetRuntime();
    EXPECT_EQ(r.symValue("End"), -1); // nothing registered before the first nextSym
    std::vector<std::string> all;
    const char *first = r.nextSym();
    ASSERT_NE(first, nullptr);
    all.push_back(first);
    EXPECT_NE(r.symValue(first), -1);
    while (const char *sym = r.nextSym()) {
        EXPECT_EQ(sym, first) << "one shared buffer";
        all.push_back(sym);
    }
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(r.symValue("End"), -1); // emptied after the end
    EXPECT_EQ(std::string(r.nextSym()), all.front());
    while (r.nextSym()) {
    }
}

TEST(SymbolRegistry, EverySymbolFitsTheBufferAndFollowsTheGrammar) {
    Runtime &r = *runtimeGetRuntime();
    while (const char *sym = r.nextSym()) {
        std::string s = sym;
        EXPECT_LE(s.size(), 255u);
        if (s[0] == '_')
            EXPECT_EQ(s.rfind("_kv", 0), 0u) << s;
        else
            EXPECT_TRUE(isalpha(static_cast<unsigned char>(s[s[0] == '%' || s[0] == '#' || s[0] == '$' ? 1 : 0]))) << s;
    }
}

// A signature registered twice would silently replace the first function; two signatures with
// one link name would link programs to one of them.
TEST(SymbolRegistry, NoTwoCommandsShareASignatureOrALinkName) {
    Runtime &r = runtime();
    int enumerated = 0;
    std::set<std::string> linkNames;
    while (const char *sym = r.nextSym()) {
        ++enumerated;
        EXPECT_TRUE(linkNames.insert(linker::linkName(sym)).second) << sym;
    }
    EXPECT_EQ(enumerated, registrationCount());
}

TEST(RuntimeInterface, PauseStepResume) {
    Runtime &r = runtime();
    TestDebugger dbg;
    events.clear();
    // Statement 1: the host pauses. While paused it steps once (statement 2 runs and stops
    // again), then resumes and statement 3 runs freely.
    int wakes = 0;
    dbg.onStmt = [&](int a) {
        if (a == 1) {
            r.step(); // not paused yet: changes nothing
            r.pause();
            r.pause(); // twice: still one pause
            wake();
        }
        if (a == 2)
            wake();
    };
    dbg.onFilter = [&] {
        if (++wakes == 1)
            r.step();
        else
            r.resume();
    };
    r.execute(threeStatements, &dbg, false);
    std::vector<std::string> expected{"window", "running", "stmt 1", "stopped", "wake", "stmt 2", "wake", "running", "stmt 3"};
    EXPECT_EQ(events, expected);
}

TEST(RuntimeInterface, StepFullScreenStaysPaused) {
    Runtime &r = runtime();
    TestDebugger dbg;
    events.clear();
    int wakes = 0;
    dbg.onStmt = [&](int a) {
        if (a == 1) {
            r.pause();
            wake();
        }
    };
    dbg.onFilter = [&] {
        if (++wakes == 1) {
            r.step(); // full screen: the program stays paused
            wake();
        } else {
            r.resume();
        }
    };
    r.execute(threeStatements, &dbg, true);
    std::vector<std::string> expected{"window", "running", "stmt 1", "stopped", "wake", "wake", "running", "stmt 2", "stmt 3"};
    EXPECT_EQ(events, expected);
}

TEST(RuntimeInterface, AsyncEndFromTheDebugger) {
    Runtime &r = runtime();
    TestDebugger dbg;
    events.clear();
    dbg.onStmt = [&](int a) {
        if (a == 2)
            r.asyncEnd();
    };
    r.execute(threeStatements, &dbg, false);
    std::vector<std::string> expected{"window", "running", "stmt 1", "stmt 2"};
    EXPECT_EQ(events, expected);
}

TEST(RuntimeInterface, StopBlocksUntilResumed) {
    Runtime &r = runtime();
    TestDebugger dbg;
    events.clear();
    // Stop delivers what is queued before it blocks, so the host wakes it once it is stopped.
    dbg.onStopped = wake;
    dbg.onFilter = [&] { r.resume(); };
    r.execute(
        [] {
            debugStmt(1, 0);
            stopCommand();
            debugStmt(2, 0);
        },
        &dbg, false);
    std::vector<std::string> expected{"window", "running", "stmt 1", "stopped", "wake", "running", "stmt 2"};
    EXPECT_EQ(events, expected);
}

// The runtime's modules replaced by three recorders; the last one can be made to fail.
bool failLast = false;

template <int I>
bool recordOpen() {
    if (I == 2 && failLast) {
        events.push_back("fail " + std::to_string(I));
        return false;
    }
    events.push_back("open " + std::to_string(I));
    return true;
}

template <int I>
void recordClose() {
    events.push_back("close " + std::to_string(I));
}

template <int I>
void recordHook(const KvMessage &m) {
    if (m.message == KV_WM_USER + 7)
        events.push_back("hook " + std::to_string(I));
}

template <int I>
constexpr Module recorder = {.name = "recorder", .open = recordOpen<I>, .close = recordClose<I>, .hook = recordHook<I>};
constexpr const Module *recorders[] = {&recorder<0>, &recorder<1>, &recorder<2>};

class RecordedSubsystems : public testing::Test {
protected:
    void SetUp() override {
        runtime();
        replaceModules(recorders);
        events.clear();
    }
    void TearDown() override {
        replaceModules({});
        failLast = false;
    }
};

TEST_F(RecordedSubsystems, AFailedOpenClosesTheOpenedOnesOnceInReverse) {
    failLast = true;
    TestDebugger dbg;
    static bool entered;
    entered = false;
    runtimeGetRuntime()->execute([] { entered = true; }, &dbg, false);
    EXPECT_FALSE(entered);
    std::vector<std::string> expected{"window", "open 0", "open 1", "fail 2", "close 1", "close 0",
                                      "error Error initializing program"};
    EXPECT_EQ(events, expected);
}

struct Logged : RtResource {
    int id;
    explicit Logged(int id) : RtResource(0x4C4F4747), id(id) {}
    ~Logged() override {
        events.push_back("destroy " + std::to_string(id));
    }
};

TEST_F(RecordedSubsystems, MessagesReachTheHooksInListOrderUnlessSuspended) {
    runtimeGetRuntime()->execute(
        [] {
            pf::postMessage(KvMessage{KV_WM_USER + 7, 0, 0});
            poll();
            HooksSuspended suspended;
            pf::postMessage(KvMessage{KV_WM_USER + 7, 0, 0});
            poll();
        },
        nullptr, false);
    std::vector<std::string> expected{"open 0", "open 1", "open 2", "hook 0", "hook 1", "hook 2",
                                      "close 2", "close 1", "close 0"};
    EXPECT_EQ(events, expected);
}

TEST_F(RecordedSubsystems, ResourcesGoNewestFirstBeforeAnySubsystemCloses) {
    runtimeGetRuntime()->execute(
        [] {
            new Logged(1);
            delete new Logged(2);
            new Logged(3);
            new Logged(4);
            events.push_back("end");
        },
        nullptr, false);
    std::vector<std::string> expected{"open 0", "open 1", "open 2", "destroy 2", "end", "destroy 4", "destroy 3",
                                      "destroy 1", "close 2", "close 1", "close 0"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(RtResource::count(), 0);
}

} // namespace

namespace {

TEST(RuntimeInterface, DebugStmtWithoutADebuggerLeavesACloseRequestForTheNextPoll) {
    runtime();
    events.clear();
    runtimeGetRuntime()->execute(
        [] {
            pf::postMessage(KvMessage{KV_WM_CLOSE, 0, 0});
            debugStmt(1, 0); // no Debugger: returns without polling
            events.push_back("after statement");
            stopCommand(); // polls: the close request ends the program
            events.push_back("after stop");
        },
        nullptr, false);
    EXPECT_EQ(events, std::vector<std::string>{"after statement"});
}

TEST(RuntimeInterface, RuntimeErrorLeavesGraphicsModeBeforeShowingTheMessage) {
    runtime();
    events.clear();
    static void (*raise)(RtString *);
    raise = nullptr;
    Runtime &r = *runtimeGetRuntime();
    while (const char *sym = r.nextSym())
        if (strcmp(sym, "RuntimeError$message") == 0)
            raise = reinterpret_cast<void (*)(RtString *)>(static_cast<uintptr_t>(r.symValue(sym)));
    // The runtime's modules and one that records when it is told to leave graphics mode.
    static const Module display = {.name = "display",
                                   .endGraphicsBroadcast = [] { events.push_back("end graphics"); }};
    std::vector<const Module *> list(modules().begin(), modules().end());
    list.push_back(&display);
    replaceModules(list);
    TestDebugger dbg;
    r.execute([] { raise(newString("Failed in graphics mode")); }, &dbg, false);
    replaceModules({});
    EXPECT_EQ(events, (std::vector<std::string>{"window", "running", "end graphics", "window",
                                                "error Failed in graphics mode"}));
}

// A platform failure's text: its source and the number of its reason.
TEST(Errors, PlatformFailureMessages) {
    struct Case {
        FailureSource source;
        pf::Status status;
        const char *text;
    };
    const Case cases[] = {
        {FailureSource::Graphics, pf::Status::InvalidArgument, "Direct X Error (87)"},
        {FailureSource::Graphics, pf::Status::OutOfMemory, "Direct X Error (14)"},
        {FailureSource::Sound, pf::Status::OutOfMemory, "DirectSound Error (14)"},
        {FailureSource::Sound, pf::Status::InvalidArgument, "DirectSound Error (87)"},
        {FailureSource::Graphics, pf::Status::NotFound, "Direct X Error (2)"},
        {FailureSource::Sound, pf::Status::AccessDenied, "DirectSound Error (5)"},
        {FailureSource::Graphics, pf::Status::Failed, "Direct X Error (16389)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureMessage(c.source, c.status), c.text);
}

} // namespace

#include <SDL.h>

namespace {

// A host may have windows of its own in the same process: their close requests are not the
// runtime window's.
TEST(RuntimeInterface, OnlyTheRuntimeWindowsCloseRequestEndsTheProgram) {
    runtime();
    TestDebugger dbg; // with a Debugger, every statement polls
    events.clear();
    static SDL_Window *other;
    other = SDL_CreateWindow("host", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    runtimeGetRuntime()->execute(
        [] {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = SDL_GetWindowID(other);
            SDL_PushEvent(&e);
            debugStmt(1, 0);
            events.push_back("after the other window's close");
            pf::postMessage(KvMessage{KV_WM_CLOSE, 0, 0});
            debugStmt(2, 0);
            events.push_back("after the runtime window's close");
        },
        &dbg, false);
    SDL_DestroyWindow(other);
    EXPECT_EQ(events, (std::vector<std::string>{"window", "running", "stmt 1", "after the other window's close",
                                                "stmt 2"}));
}

// A full-screen game that loses the foreground gives the display back and pauses; it resumes
// with its display when it comes back.
TEST(RuntimeInterface, AFullScreenGameIsPausedWhileItIsNotInTheForeground) {
    runtime();
    events.clear();
    static bool modeSetWhileStopped;
    modeSetWhileStopped = true;
    TestDebugger dbg;
    dbg.onStopped = [] {
        modeSetWhileStopped = display.displayModeSet;
        pf::postMessage(KvMessage{KV_WM_ACTIVATEAPP, 1, 0});
    };
    runtimeGetRuntime()->execute(
        [] {
            graphicsCommand(64, 48, 16);
            pf::postMessage(KvMessage{KV_WM_ACTIVATEAPP, 0, 0});
            debugStmt(1, 0);
            events.push_back(display.displayModeSet ? "mode set" : "no mode");
            debugStmt(2, 0);
        },
        &dbg, true);
    EXPECT_FALSE(modeSetWhileStopped);
    EXPECT_EQ(events, (std::vector<std::string>{"window", "running", "stmt 1", "stopped", "running", "mode set",
                                                "stmt 2"}));
}

// A host with SDL windows of its own keeps their events across a program run: the runtime takes
// only its window's events and its own messages, while the program polls, waits paused and ends.
TEST(RuntimeInterface, TheHostsOwnWindowKeepsItsEvents) {
    runtime();
    static SDL_Window *host;
    host = SDL_CreateWindow("host", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
    ASSERT_NE(host, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    events.clear();
    static auto pushKey = [](SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(host);
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    };
    pushKey(SDL_SCANCODE_A);
    // Stop waits with the host's events queued until a message from another thread wakes it.
    TestDebugger dbg;
    dbg.onStopped = [] {
        SDL_AddTimer(
            20,
            [](Uint32, void *) -> Uint32 {
                pf::postMessage(KvMessage{KV_WM_USER + 1, 0, 0});
                return 0;
            },
            nullptr);
    };
    dbg.onFilter = [] { runtimeGetRuntime()->resume(); };
    runtimeGetRuntime()->execute(
        [] {
            pushKey(SDL_SCANCODE_B);
            debugStmt(1, 0);
            stopCommand(); // pauses and waits for messages until the Debugger resumes it
            pushKey(SDL_SCANCODE_C);
            debugStmt(2, 0);
        },
        &dbg, false);
    std::vector<int> keys;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN) == 1)
        if (e.key.windowID == SDL_GetWindowID(host))
            keys.push_back(e.key.keysym.scancode);
    SDL_DestroyWindow(host);
    EXPECT_EQ(keys, (std::vector<int>{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}));
    EXPECT_EQ(events, (std::vector<std::string>{"window", "running", "stmt 1", "stopped", "wake", "running", "stmt 2"}));
}

} // namespace
