// The runtime's core services, shared by every area: the program's run state, the message pump,
// runtime errors and the resources destroyed with the window.
#pragma once

#include "runtime/core/handles.h"

#include "platform/system/status.h"

#include <korva/runtime.h>

#include <cstdint>
#include <string>
#include <vector>

// Unwinds the running program back to execute. The text has already been shown where it is shown.
struct RtEx {
    std::string message;
};

enum DisplayState { TEXT_MODE = 1, GRAPHICS_MODE = 2 };

// The runtime window's client size in text mode, where a windowed graphics mode does not set it.
constexpr int RUNTIME_WINDOW_SIZE = 320;

// Process-wide run state of the one runtime window and the program running in it.
struct RunState {
    void *module = nullptr;          // from startup
    Debugger *debugger = nullptr;    // of the current execute, or null
    bool fullScreen = false;         // from execute
    bool windowFitsGraphics = false; // Graphics sizes the window (KV_HOST_FIT_WINDOW, a standalone game in a window)
    bool windowOpen = false;         // the runtime window exists and its subsystems are open
    int displayState = TEXT_MODE;
    bool quit = false; // a close request arrived
    bool paused = false;
    bool stepping = false;
    int hookSuspend = 0;           // live HooksSuspended guards: messages bypass the hooks while nonzero
    bool programRunning = false;   // the program's entry is on the stack
    bool consoleStdio = false;     // the host's KV_HOST_CONSOLE_STDIO
    std::string windowTitle = " "; // the window's title until the program sets one
    std::string unshownError;      // the message of the last runtime error when no Debugger showed it
};
extern RunState rt;

// The statement running, kept by the debug hooks of a program that runs without a Debugger when
// its source files are known (a standalone game bundled with debug hooks carries their names):
// the place of the main program's statement and of each call in progress. A runtime error unwinds
// without leaving the calls, so the innermost place is still the error's after execute returns.
struct StatementPlaces {
    struct Place {
        int32_t file = -1, line = 0;
    };
    int32_t fileCount = 0; // 0: not kept; a statement hook naming no file (DebugStmt) is no statement
    std::vector<Place> frames{Place{}};
};
extern StatementPlaces statementPlaces;

// "Command only available in graphics mode" unless in graphics mode. Inline: drawing commands
// check it on every call.
[[noreturn]] void notInGraphicsMode();
inline void graphicsModeCheck() {
    if (rt.displayState != GRAPHICS_MODE)
        notInGraphicsMode();
}

// Delivers queued window messages, blocks while paused and ends the program when the window was
// asked to close.
void poll();

// Delivers everything queued to the window procedure, without the Debugger's filter or the quit
// check (the window system's own message pumping inside a command).
void deliverQueued();
// Hands a message to the window procedure at once.
void sendMessage(const KvMessage &message);

// While one exists, window messages are not passed to the modules' hooks (a display change
// delivering the messages it causes). They nest: the hooks come back when the last one goes.
class HooksSuspended {
public:
    HooksSuspended();
    ~HooksSuspended();
    HooksSuspended(const HooksSuspended &) = delete;
    HooksSuspended &operator=(const HooksSuspended &) = delete;
};

// The pause and resume steps of the Runtime, also used inside the runtime (Stop, the display
// losing the foreground, commands that run a modal loop of their own).
void pauseProgram();
void resumeProgram();

// Sets the runtime window's title.
void setWindowTitle(const std::string &title);

// Runtime errors. runtimeError leaves graphics mode, shows the message through the Debugger (if
// there is one and the message is not empty) and unwinds the program.
[[noreturn]] void runtimeError(const std::string &message);
void reportError(const std::string &message); // the first two steps alone
// Where a platform failure is reported from, as its runtime error names it.
enum class FailureSource {
    Graphics, // surfaces and display buffers: "Direct X Error (N)"
    Sound,    // sound buffers: "DirectSound Error (N)"
};
// The one text of a platform failure: the source's name and the number of its reason (87 for an
// invalid argument, 14 for memory that cannot be had).
std::string failureMessage(FailureSource source, pf::Status status);
// Raises that runtime error unless `status` is Ok.
void runtimeErrorIfFailed(pf::Status status, FailureSource source);
void textModeCheck(); // "Command not available in graphics mode"

// Ends the program silently, as "End" does.
[[noreturn]] void endProgram();

// Base of the runtime objects that are destroyed with the window (fonts, file streams, directory
// listings, timers). Construction appends the object to the resource family; destruction removes
// it. Each kind has a four-character tag word, set by the constructor and cleared by the
// destructor.
class RtResource : public LiveLinks<RtResource> {
public:
    explicit RtResource(uint32_t tag);
    virtual ~RtResource();
    RtResource(const RtResource &) = delete;
    RtResource &operator=(const RtResource &) = delete;

    uint32_t tag;

    static int count();
    // Destroys the newest resource; false when there is none.
    static bool destroyNewest();
};

// The live resources, whose handles the commands check: `resources().find<FileStream>(handle)`.
HandleFamily<RtResource> &resources();
