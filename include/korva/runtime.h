// Korva Basic runtime: the interface a development host uses.
//
// A host loads the runtime library (libkorvaruntime.so), calls runtimeGetRuntime() and drives the
// returned Runtime: it enumerates the command set with nextSym/symValue, calls startup once, then
// execute for each compiled program, passing its own Debugger. Everything the runtime does with a
// program, including every call to the Debugger, happens on the thread that called execute.
//
// Both interfaces are plain abstract classes: the order of their virtual operations is fixed and
// must not change (it is the binary contract with hosts).
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define KORVA_EXPORT __attribute__((visibility("default")))
#else
#define KORVA_EXPORT
#endif

// A window message as the runtime's message loops take it from the queue. A Debugger receives a
// pointer to one in filterMessage, before the runtime dispatches it.
struct KvMessage {
    uint32_t message; // one of the KV_WM_* codes below
    uint32_t wParam;  // meaning depends on the message
    int32_t lParam;   // meaning depends on the message
};

// Message codes.
enum : uint32_t {
    KV_WM_CREATE = 0x0001,
    KV_WM_DESTROY = 0x0002,
    KV_WM_ACTIVATE = 0x0006, // wParam: 1 active, 0 inactive
    KV_WM_KILLFOCUS = 0x0008,
    KV_WM_PAINT = 0x000F,
    KV_WM_CLOSE = 0x0010, // a close request (the window's close box)
    KV_WM_ERASEBKGND = 0x0014,
    KV_WM_ACTIVATEAPP = 0x001C, // wParam: 1 the application became active, 0 inactive
    KV_WM_KEYDOWN = 0x0100,     // lParam bits 16-23: scan code, bit 24: extended key
    KV_WM_KEYUP = 0x0101,
    KV_WM_SYSKEYDOWN = 0x0104, // as KEYDOWN, while Alt is held
    KV_WM_SYSKEYUP = 0x0105,
    KV_WM_TIMER = 0x0113,
    KV_WM_MOUSEMOVE = 0x0200, // wParam: button bits (1 left, 2 right, 16 middle); lParam: x | y << 16
    KV_WM_LBUTTONDOWN = 0x0201,
    KV_WM_LBUTTONUP = 0x0202,
    KV_WM_RBUTTONDOWN = 0x0204,
    KV_WM_RBUTTONUP = 0x0205,
    KV_WM_MBUTTONDOWN = 0x0207,
    KV_WM_MBUTTONUP = 0x0208,
    KV_MM_MUSICNOTIFY = 0x03B9, // music playback finished
    KV_WM_USER = 0x0400,
    KV_WM_DISPLAYCHANGED = KV_WM_USER + 100, // sent after every display change
};

class Debugger {
public:
    virtual void *window() = 0;                                   // the host's window (may be null)
    virtual void running() = 0;                                   // the program runs (again)
    virtual void stopped() = 0;                                   // the program is paused
    virtual bool filterMessage(const KvMessage *message) = 0;     // true: consumed by the host
    virtual void debugStmt(int32_t a, int32_t b) = 0;             // compiled-code statement hook
    virtual void debugEnter(int32_t a, int32_t b, int32_t c) = 0; // compiled-code function entry hook
    virtual void debugLeave() = 0;                                // compiled-code function exit hook
    virtual void showError(const char *text) = 0;                 // an error to show to the user

protected:
    ~Debugger() = default;
};

typedef void (*KvEntry)();

class Runtime {
public:
    virtual int version() = 0;                 // 135
    virtual const char *nextSym() = 0;         // next symbol of the enumeration, or null at its end
    virtual int symValue(const char *sym) = 0; // address of a symbol just enumerated, or -1
    virtual void startup(void *module) = 0;
    virtual void shutdown() = 0;
    virtual void execute(KvEntry entry, Debugger *debugger, bool fullScreen) = 0;
    virtual void pause() = 0;
    virtual void step() = 0;
    virtual void resume() = 0;
    virtual void asyncEnd() = 0; // call only from inside a Debugger callback

protected:
    ~Runtime() = default;
};

extern "C" KORVA_EXPORT Runtime *runtimeGetRuntime();

// Appends a message to the runtime window's queue; any thread may call it. The program's message
// loop hands it to the Debugger's filterMessage like every other message: a host whose commands
// arrive on a thread of its own posts one to wake a paused program (its loop waits for messages).
// Does nothing before the runtime's window system is up. Codes from KV_WM_USER + 200 on are the
// host's own.
extern "C" KORVA_EXPORT void kvPostMessage(const KvMessage *message);

// What a development host chooses beyond the Runtime interface: set before execute, kept until
// set again.
struct KvHostOptions {
    uint32_t flags;          // KV_HOST_* bits
    const char *windowTitle; // UTF-8: the window's title until the program sets one (AppTitle); null: " "
};
enum : uint32_t {
    // Console text (Print, Write, the prompt of Input) also goes to standard output, and Input
    // reads a line from standard input (the line also shows in the window).
    KV_HOST_CONSOLE_STDIO = 1,
    // The window fits the game: a windowed graphics mode gives it the mode's size (centred on the
    // desktop, within it), EndGraphics the runtime's own 320 x 320 again; resized by hand, it shows
    // the picture stretched with its aspect kept. Without it the window keeps its size and the
    // picture is stretched over it.
    KV_HOST_FIT_WINDOW = 2,
};
extern "C" KORVA_EXPORT void kvSetHostOptions(const KvHostOptions *options);

// A standalone game carries its program as resource 1111 of type RCDATA. Bundled with debug hooks
// it also carries, as resource 1112 of the same type, the names of the source files that its
// statement hooks number (each name followed by a line feed), so that its runtime errors name
// their file and line.
enum : uint32_t { KV_PROGRAM_RESOURCE = 1111, KV_SOURCE_FILES_RESOURCE = 1112 };

// The standalone game's entry routine: links the program carried in the executable and runs it
// full screen. Never returns.
extern "C" KORVA_EXPORT void kvWinMain();
// The same in a window when `windowed` is non-zero (`game --windowed`): the window is sized to the
// program's graphics when it sets them. Never returns.
extern "C" KORVA_EXPORT void kvGameMain(int windowed);
