// The runtime's core services, shared by every area: the program's run state, the message pump,
// runtime errors and the resources destroyed with the window.
#pragma once

#include "runtime/core/live_list.h"

#include <korva/runtime.h>

#include <cstdint>
#include <string>

// Unwinds the running program back to execute. The text has already been shown where it is shown.
struct RtEx {
    std::string message;
};

enum DisplayState { TEXT_MODE = 1, GRAPHICS_MODE = 2 };

// Process-wide run state of the one runtime window and the program running in it.
struct RunState {
    void *module = nullptr;       // from startup
    Debugger *debugger = nullptr; // of the current execute, or null
    bool fullScreen = false;      // from execute
    bool windowFitsGraphics = false; // a standalone game in a window: Graphics sizes the window
    bool windowOpen = false;      // the runtime window exists and its subsystems are open
    int displayState = TEXT_MODE;
    bool quit = false; // a close request arrived
    bool paused = false;
    bool stepping = false;
    int hookSuspend = 0;         // while nonzero, messages bypass the subsystem hooks
    bool programRunning = false; // the program's entry is on the stack
};
extern RunState rt;

// Delivers queued window messages, blocks while paused and ends the program when the window was
// asked to close.
void poll();

// Delivers everything queued to the window procedure, without the Debugger's filter or the quit
// check (the window system's own message pumping inside a command).
void deliverQueued();
// Hands a message to the window procedure at once.
void sendMessage(const KvMessage &message);

// While suspended (counted), window messages are not passed to the subsystem hooks.
void suspendHooks(bool on);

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
std::string directXFailureMessage(int32_t result);
void directXCheck(int32_t result); // runtime error for a negative result code
void graphicsModeCheck();          // "Command only available in graphics mode"
void textModeCheck();              // "Command not available in graphics mode"

// Ends the program silently, as "End" does.
[[noreturn]] void endProgram();

// Base of the runtime objects that are destroyed with the window (fonts, file streams, directory
// listings, timers). Construction appends the object to the resource list; destruction removes it.
// Each kind has a four-character tag word, set by the constructor and cleared by the destructor.
class RtResource : public LiveLinks<RtResource> {
public:
    explicit RtResource(uint32_t tag);
    virtual ~RtResource();
    RtResource(const RtResource &) = delete;
    RtResource &operator=(const RtResource &) = delete;

    uint32_t tag;

    // True when `p` is a live resource; lets a command check a handle without reading through it.
    static bool isLive(const void *p);
    static int count();
    // Destroys the newest resource; false when there is none.
    static bool destroyNewest();

private:
    template <typename T>
    friend T *liveResource(int32_t handle);
    // The resource a handle named last: programs use one file or timer many times in a row.
    static RtResource *lastChecked;
};

// The handle of an object: its address as a 32-bit integer.
inline int32_t handleOf(const void *p) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

// Looks a handle up among the live resources and checks its tag word; null when it names no live
// object of kind T (a class derived from RtResource, with its tag in T::TAG).
template <typename T>
T *liveResource(int32_t handle) {
    auto *p = reinterpret_cast<RtResource *>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    if (!p || (p != RtResource::lastChecked && !RtResource::isLive(p)) || p->tag != T::TAG)
        return nullptr;
    RtResource::lastChecked = p;
    return static_cast<T *>(p);
}
