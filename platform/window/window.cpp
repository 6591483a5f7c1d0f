// The runtime window over SDL.
#include "window.h"

#include "sdl_window.h"

#include "codepage.h"
#include "input_messages.h"

#include "../input/input.h"
#include "../system/library_messages.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

namespace pf {
namespace {

SDL_Window *window = nullptr;
Uint32 windowId = 0; // of the runtime window, kept until its last events are gone
std::deque<KvMessage> queue;
std::atomic<Uint32> postedEvent = 0; // SDL event type of messages posted through postMessage
// A posted event with this code asks for a repaint instead of carrying a message.
constexpr Sint32 REPAINT_REQUEST = -1;
bool paintPending = false;
bool erasePending = false;

void push(uint32_t message, uint32_t wParam = 0, int32_t lParam = 0) {
    queue.push_back(KvMessage{message, wParam, lParam});
}

void translateWindowEvent(const SDL_WindowEvent &e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        push(KV_WM_CLOSE);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        invalidate(false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        inputFocusChanged(true);
        push(KV_WM_ACTIVATEAPP, 1);
        push(KV_WM_ACTIVATE, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        inputFocusChanged(false);
        push(KV_WM_ACTIVATE, 0);
        push(KV_WM_KILLFOCUS);
        push(KV_WM_ACTIVATEAPP, 0);
        break;
    default:
        break;
    }
}

// A key event as its key message (input_messages.h), the one way a key reaches the runtime. Keys
// pressed while Alt is held (and F10) give the system-key messages.
void translateKey(const SDL_KeyboardEvent &e) {
    bool system = (e.keysym.mod & KMOD_ALT) || e.keysym.scancode == SDL_SCANCODE_F10 ||
                  e.keysym.scancode == SDL_SCANCODE_LALT || e.keysym.scancode == SDL_SCANCODE_RALT;
    queue.push_back(keyMessage(scanCodeOfSdl(e.keysym.scancode), e.type == SDL_KEYDOWN, e.repeat != 0, system));
}

// The buttons held, as the button bits of mouse messages.
uint32_t buttonBits(Uint32 state) {
    uint32_t bits = 0;
    if (state & SDL_BUTTON_LMASK)
        bits |= MOUSE_LEFT;
    if (state & SDL_BUTTON_RMASK)
        bits |= MOUSE_RIGHT;
    if (state & SDL_BUTTON_MMASK)
        bits |= MOUSE_MIDDLE;
    return bits;
}

// The buttons held as the events taken so far tell it.
Uint32 buttonsHeld = 0;

void translateMouseMotion(const SDL_MouseMotionEvent &e) {
    if (e.which == SDL_TOUCH_MOUSEID)
        return;
    buttonsHeld = e.state;
    queue.push_back(mouseMessage(KV_WM_MOUSEMOVE, buttonBits(e.state), e.x, e.y));
}

void translateMouseButton(const SDL_MouseButtonEvent &e) {
    if (e.which == SDL_TOUCH_MOUSEID)
        return;
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message;
    switch (e.button) {
    case SDL_BUTTON_LEFT:
        message = down ? KV_WM_LBUTTONDOWN : KV_WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? KV_WM_RBUTTONDOWN : KV_WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? KV_WM_MBUTTONDOWN : KV_WM_MBUTTONUP;
        break;
    default:
        return;
    }
    // The state after this event (SDL's own state is already that of the last event gathered).
    Uint32 mask = SDL_BUTTON(e.button);
    buttonsHeld = down ? (buttonsHeld | mask) : (buttonsHeld & ~mask);
    queue.push_back(mouseMessage(message, buttonBits(buttonsHeld), e.x, e.y));
}

// The runtime's own events are its posted messages and the events of its window. Everything
// else stays in SDL's queue for the host, which may have windows of its own.
bool ours(const SDL_Event &e) {
    return e.type == postedEvent || (windowId != 0 && windowOf(e) == windowId);
}

void translate(const SDL_Event &e) {
    if (e.type == postedEvent && e.user.code == REPAINT_REQUEST) {
        invalidate(false);
        return;
    }
    if (e.type == postedEvent) {
        KvMessage m;
        m.message = static_cast<uint32_t>(e.user.code);
        m.wParam = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.user.data1));
        m.lParam = static_cast<int32_t>(reinterpret_cast<intptr_t>(e.user.data2));
        queue.push_back(m);
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
        translateWindowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(e.key);
        break;
    case SDL_MOUSEMOTION:
        translateMouseMotion(e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translateMouseButton(e.button);
        break;
    default:
        break;
    }
}

// Removes the runtime's own events from SDL's queue, translating them.
int takeOurs(void *, SDL_Event *e) {
    if (!ours(*e))
        return 1;
    translate(*e);
    return 0;
}

int dropOurs(void *, SDL_Event *e) {
    return ours(*e) ? 0 : 1;
}

void gather() {
    SDL_PumpEvents();
    SDL_FilterEvents(takeOurs, nullptr);
}

} // namespace

// The window an event belongs to; 0 for events of the whole process.
Uint32 windowOf(const SDL_Event &e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTEDITING:
        return e.edit.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

Status initWindowing() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return Status::Ok;
    quietLibraryMessages();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Frames are drawn in memory and only copied to the window: the window system's own
    // framebuffer does that directly, where an accelerated one would bring up OpenGL (a software
    // one under Xvfb) for every copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
        return Status::Unavailable;
    // Joysticks come up with the window system, so that the descriptors SDL keeps for finding
    // them belong to the process rather than to one run. Without them, there are no joysticks.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    postedEvent = SDL_RegisterEvents(1);
    return postedEvent != static_cast<Uint32>(-1) ? Status::Ok : Status::Unavailable;
}

Status createWindow(bool fullScreen, int x, int y, int width, int height, const char *title, bool onTop) {
    if (Status ready = initWindowing(); ready != Status::Ok)
        return ready;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (fullScreen) {
        SDL_Rect bounds{0, 0, 640, 480};
        SDL_GetDisplayBounds(0, &bounds);
        x = bounds.x;
        y = bounds.y;
        width = bounds.w;
        height = bounds.h;
        flags |= SDL_WINDOW_BORDERLESS;
    } else {
        flags |= SDL_WINDOW_RESIZABLE | (onTop ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    }
    window = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!window)
        return Status::Failed;
    windowId = SDL_GetWindowID(window);
    if (!fullScreen) {
        // The size and position given are those of the outer frame.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top || left || bottom || right)) {
            SDL_SetWindowSize(window, width - left - right, height - top - bottom);
            SDL_SetWindowPosition(window, x + left, y + top);
        }
    }
    queue.clear();
    paintPending = erasePending = false;
    return Status::Ok;
}

void destroyWindow() {
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    queue.clear();
    paintPending = erasePending = false;
    SDL_PumpEvents();
    SDL_FilterEvents(dropOurs, nullptr);
    windowId = 0;
}

void setWindowTitle(const char *title) {
    if (window)
        SDL_SetWindowTitle(window, windows1252ToUtf8(title).c_str());
}

void showWindow(Show how) {
    if (!window)
        return;
    switch (how) {
    case Show::Normal:
        SDL_ShowWindow(window);
        invalidate(true);
        break;
    case Show::Minimized:
        SDL_ShowWindow(window);
        SDL_MinimizeWindow(window);
        break;
    case Show::Restore:
        SDL_RestoreWindow(window);
        invalidate(true);
        break;
    }
}

void bringToFront() {
    if (window)
        SDL_RaiseWindow(window);
}

void clientSize(int &width, int &height) {
    width = height = 0;
    if (window)
        SDL_GetWindowSize(window, &width, &height);
}

void setClientSize(int width, int height) {
    if (!window)
        return;
    SDL_Rect usable;
    int screen = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDisplayUsableBounds(screen < 0 ? 0 : screen, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        SDL_SetWindowSize(window, width, height);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
    int roomWidth = std::max(1, usable.w - left - right), roomHeight = std::max(1, usable.h - top - bottom);
    if (width > roomWidth || height > roomHeight) {
        if (static_cast<int64_t>(width) * roomHeight > static_cast<int64_t>(height) * roomWidth) {
            height = static_cast<int>(std::max<int64_t>(1, static_cast<int64_t>(height) * roomWidth / width));
            width = roomWidth;
        } else {
            width = static_cast<int>(std::max<int64_t>(1, static_cast<int64_t>(width) * roomHeight / height));
            height = roomHeight;
        }
    }
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, usable.x + left + (roomWidth - width) / 2,
                          usable.y + top + (roomHeight - height) / 2);
}

bool peekMessage(KvMessage &message) {
    gather();
    if (queue.empty() && paintPending) {
        // Paint comes after everything else, as a window system delivers it.
        paintPending = false;
        push(KV_WM_PAINT);
    }
    if (queue.empty())
        return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

void waitMessage() {
    gather();
    while (queue.empty() && !paintPending) {
        // Waiting leaves every event in SDL's queue. While the host's own events sit there, a
        // wait would return at once: look again a little later instead.
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            SDL_Delay(10);
        else
            SDL_WaitEventTimeout(nullptr, 100);
        gather();
    }
}

void postMessage(const KvMessage &message) {
    if (postedEvent == 0)
        return; // the window system is not up: no loop would take it
    SDL_Event e{};
    e.type = postedEvent;
    e.user.code = static_cast<Sint32>(message.message);
    e.user.data1 = reinterpret_cast<void *>(static_cast<uintptr_t>(message.wParam));
    e.user.data2 = reinterpret_cast<void *>(static_cast<intptr_t>(message.lParam));
    SDL_PushEvent(&e);
}

void gatherEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        gather();
}

SDL_Window *sdlWindow() {
    return window;
}

void requestRepaint() {
    SDL_Event e{};
    e.type = postedEvent;
    e.user.code = REPAINT_REQUEST;
    SDL_PushEvent(&e);
}

void invalidate(bool erase) {
    paintPending = true;
    erasePending = erasePending || erase;
}

bool beginPaint() {
    bool erase = erasePending;
    erasePending = false;
    return erase;
}

bool headlessVideo() {
    // Before the window system is up, the driver it is going to use.
    const char *driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    return driver && (strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0);
}

void messageBox(const char *text, const char *caption, unsigned flags) {
    messageBoxFor((flags & BOX_OWNED) ? window : nullptr, text, caption, flags);
}

void messageBoxFor(SDL_Window *owner, const char *text, const char *caption, unsigned flags) {
    if (!headlessVideo()) {
        Uint32 kind = (flags & BOX_ERROR)     ? SDL_MESSAGEBOX_ERROR
                      : (flags & BOX_WARNING) ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(kind, windows1252ToUtf8(caption).c_str(), windows1252ToUtf8(text).c_str(),
                                     owner) == 0)
            return;
    }
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}

} // namespace pf
