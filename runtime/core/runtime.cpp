// The Runtime object, the runtime window and the execution of a program.
#include "runtime/core/runtime.h"

#include "runtime/core/modules.h"
#include "runtime/core/symbols.h"

#include "platform/system/cpu.h"
#include "platform/system/faults.h"
#include "platform/window/codepage.h"
#include "platform/window/window.h"

#include <unordered_set>
#include <vector>

RunState rt;

// ---- the window procedure ----

namespace {

// The end of a piece of music is the one message whose loss lasts: MusicPlaying would stay 1 for
// ever. One that arrives while the hooks are suspended (a display change delivering the messages
// it causes) is kept and queued again once they are not.
std::vector<KvMessage> heldForHooks;

void onCreate() {
    rt.quit = rt.stepping = rt.paused = false;
    rt.displayState = TEXT_MODE;
    rt.windowOpen = true;
    if (!openModules()) {
        rt.windowOpen = false;
        pf::destroyWindow();
    }
}

void onDestroy() {
    while (RtResource::destroyNewest()) {
    }
    closeModules();
    heldForHooks.clear();
    rt.windowOpen = false;
}

void windowProc(const KvMessage &m) {
    switch (m.message) {
    case KV_WM_CREATE:
        onCreate();
        return;
    case KV_WM_DESTROY:
        onDestroy();
        return;
    case KV_WM_CLOSE:
        rt.quit = true;
        return;
    default:
        break;
    }
    if (m.message == KV_WM_PAINT && pf::beginPaint())
        windowProc(KvMessage{KV_WM_ERASEBKGND, 0, 0});
    if (rt.hookSuspend == 0)
        passToHooks(m);
    else if (m.message == KV_MM_MUSICNOTIFY)
        heldForHooks.push_back(m);
}

bool createRuntimeWindow() {
    // The messages that creating the window sends reach no hook.
    HooksSuspended creating;
    // A game played in a window is an ordinary window; the development host's stays on top.
    bool onTop = rt.debugger || !rt.windowFitsGraphics;
    if (pf::createWindow(rt.fullScreen, 64, 64, RUNTIME_WINDOW_SIZE, RUNTIME_WINDOW_SIZE, rt.windowTitle.c_str(),
                         onTop) != pf::Status::Ok)
        return false;
    windowProc(KvMessage{KV_WM_CREATE, 0, 0});
    return rt.windowOpen;
}

void destroyRuntimeWindow() {
    if (rt.windowOpen)
        windowProc(KvMessage{KV_WM_DESTROY, 0, 0});
    pf::destroyWindow();
}

bool endedByException = false;

// Compiled code cannot pass an exception on (its calls go through thunks), but an entry written
// in C++ by a host can: it ends the program all the same.
void callEntry(void *entry) {
    try {
        reinterpret_cast<KvEntry>(entry)();
    } catch (const RtEx &) {
        endedByException = true;
    }
}

const char *faultMessage(pf::Fault fault) {
    switch (fault) {
    case pf::Fault::IllegalAddress:
        return "Illegal memory address";
    case pf::Fault::IllegalInstruction:
        return "Illegal instruction";
    case pf::Fault::IntegerDivideByZero:
        return "Integer divide by zero";
    case pf::Fault::StackOverflow:
        return "Stack overflow!";
    default:
        return "Unknown runtime exception";
    }
}

// Runs the program's entry with faults trapped; true when it returned normally.
bool runProgram(KvEntry entry) {
    bool abandoned = false;
    endedByException = false;
    rt.programRunning = true;
    pf::Fault fault = pf::runGuarded(callEntry, reinterpret_cast<void *>(entry), abandoned);
    rt.programRunning = false;
    if (fault != pf::Fault::None) {
        try {
            reportError(faultMessage(fault));
        } catch (const RtEx &) {
        }
        return false;
    }
    return !abandoned && !endedByException;
}

} // namespace

void poll() {
    do {
        // A close request already dispatched (for instance by the delivery inside pause) ends
        // the program before it would wait for another message.
        if (rt.quit) {
            rt.quit = false;
            endProgram();
        }
        if (rt.paused && !rt.stepping)
            pf::waitMessage();
        KvMessage m;
        while (pf::peekMessage(m)) {
            if (rt.debugger && rt.debugger->filterMessage(&m))
                continue;
            windowProc(m);
            if (rt.quit) {
                rt.quit = false;
                endProgram();
            }
        }
    } while (rt.paused && !rt.stepping);
}

void deliverQueued() {
    KvMessage m;
    while (pf::peekMessage(m))
        windowProc(m);
}

void sendMessage(const KvMessage &message) {
    windowProc(message);
}

HooksSuspended::HooksSuspended() {
    ++rt.hookSuspend;
}

HooksSuspended::~HooksSuspended() {
    if (--rt.hookSuspend == 0) {
        for (const KvMessage &m : heldForHooks)
            pf::postMessage(m);
        heldForHooks.clear();
    }
}

void setWindowTitle(const std::string &title) {
    pf::setWindowTitle(title.c_str());
}

void pauseProgram() {
    if (rt.paused)
        return;
    rt.paused = true;
    rt.stepping = false;
    pauseModules();
    if (rt.fullScreen)
        pf::showWindow(pf::Show::Minimized);
    deliverQueued();
    if (rt.debugger)
        rt.debugger->stopped();
}

void resumeProgram() {
    if (!rt.paused)
        return;
    rt.paused = false;
    if (rt.fullScreen)
        pf::showWindow(pf::Show::Restore);
    resumeModules();
    deliverQueued();
    if (rt.debugger)
        rt.debugger->running();
}

// ---- the Runtime ----

namespace {

class RuntimeImpl final : public Runtime {
public:
    int version() override {
        return 135;
    }
    const char *nextSym() override {
        return nextSymbol();
    }
    int symValue(const char *sym) override {
        return symbolValue(sym);
    }
    void startup(void *module) override {
        rt.module = module;
        pf::initWindowing();
    }
    void shutdown() override {
    }
    void execute(KvEntry entry, Debugger *debugger, bool fullScreen) override;
    void pause() override {
        pauseProgram();
    }
    void step() override {
        if (!rt.paused)
            return;
        rt.stepping = rt.debugger && !rt.fullScreen;
    }
    void resume() override {
        resumeProgram();
    }
    void asyncEnd() override {
        endProgram();
    }
};

// Calls the host outside the program. A host that calls asyncEnd there only ends the run early:
// the exception must not leave execute. False when the host ended the run.
template <typename F>
bool callHost(F call) {
    try {
        call();
        return true;
    } catch (const RtEx &) {
        return false;
    }
}

void RuntimeImpl::execute(KvEntry entry, Debugger *debugger, bool fullScreen) {
    rt.debugger = debugger;
    rt.fullScreen = fullScreen;
    rt.unshownError.clear();
    if (debugger && !callHost([&] { debugger->window(); })) {
        rt.debugger = nullptr;
        return;
    }

    bool created = createRuntimeWindow();
    if (!created) {
        if (debugger)
            callHost([&] { debugger->showError("Error initializing program"); });
        rt.debugger = nullptr;
        return;
    }
    pf::showWindow(pf::Show::Normal);
    pf::bringToFront();

    // A close request already queued ends the run before the entry is called.
    bool started = callHost(poll) && (!debugger || callHost([&] { debugger->running(); }));
    if (started) {
        pf::setFpuControl(pf::FPU_PROGRAM);
        bool returned = runProgram(entry);
        if (returned && debugger) {
            broadcastEndGraphics();
            pf::messageBox("Program has ended", "Program End", pf::BOX_INFORMATION | pf::BOX_OWNED);
        }
        pf::setFpuControl(pf::FPU_DOUBLE);
    }
    destroyRuntimeWindow();
    rt.paused = rt.stepping = rt.quit = false;
    rt.debugger = nullptr;
}

} // namespace

extern "C" KORVA_EXPORT Runtime *runtimeGetRuntime() {
    static RuntimeImpl runtime;
    return &runtime;
}

extern "C" KORVA_EXPORT void kvSetHostOptions(const KvHostOptions *options) {
    rt.consoleStdio = (options->flags & KV_HOST_CONSOLE_STDIO) != 0;
    rt.windowFitsGraphics = (options->flags & KV_HOST_FIT_WINDOW) != 0;
    // The window's titles are text of the program's code page; the host's is UTF-8.
    rt.windowTitle = options->windowTitle ? pf::utf8ToWindows1252(options->windowTitle) : " ";
}

extern "C" KORVA_EXPORT void kvPostMessage(const KvMessage *message) {
    pf::postMessage(*message);
}
