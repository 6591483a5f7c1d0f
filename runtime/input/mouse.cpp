// The mouse: the pointer position in graphics coordinates, its movement between queries and three
// buttons with held flags, hit counts and a queue of presses.
//
// While a full-screen display mode is set the mouse source is read as relative motion (the
// pointer held in the window by the platform's relative mode), added up into a position clamped to the
// screen; otherwise the window's mouse messages give the buttons and, in windowed graphics mode,
// the position scaled from the client area to the graphics size.
#include "runtime/input/input.h"

#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/graphics/graphics.h"

#include "platform/input/input.h"
#include "platform/time/clock.h"
#include "platform/window/input_messages.h"
#include "platform/window/window.h"

MouseState mouse;

namespace {

constexpr int WAIT_SLEEP_MS = 20;

void resetOnAcquire() {
    mouse.buttonBits = 0;
    mouse.tables.clear();
}

void acquire() {
    if (pf::acquireMouse() == pf::Acquired::Now)
        resetOnAcquire();
}

int32_t clampTo(int32_t v, int32_t size) {
    if (v < 0)
        return 0;
    if (v >= size)
        return size - 1;
    return v;
}

// A client coordinate scaled to the graphics size, truncated toward zero.
int32_t scaled(int32_t v, int32_t graphicsSize, int32_t clientSize) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * graphicsSize / clientSize);
}

int32_t mouseDown(int32_t button) {
    mouseUpdate();
    return mouse.tables.down[button & 3];
}

int32_t mouseHit(int32_t button) {
    mouseUpdate();
    return mouse.tables.takeHits(button & 3);
}

int32_t getMouse() {
    mouseUpdate();
    int b = mouse.tables.queue.take();
    return b < 0 ? 0 : b;
}

int32_t waitMouse() {
    for (;;) {
        poll();
        mouseUpdate();
        int b = mouse.tables.queue.take();
        if (b > 0)
            return b;
        pf::sleepMilliseconds(WAIT_SLEEP_MS);
    }
}

int32_t mouseX() {
    graphicsModeCheck();
    mouseUpdate();
    return mouse.x;
}

int32_t mouseY() {
    graphicsModeCheck();
    mouseUpdate();
    return mouse.y;
}

int32_t mouseXSpeed() {
    graphicsModeCheck();
    mouseUpdate();
    int32_t d = mouse.x - mouse.rememberedX;
    mouse.rememberedX = mouse.x;
    return d;
}

int32_t mouseYSpeed() {
    graphicsModeCheck();
    mouseUpdate();
    int32_t d = mouse.y - mouse.rememberedY;
    mouse.rememberedY = mouse.y;
    return d;
}

void moveMouse(int32_t x, int32_t y) {
    graphicsModeCheck();
    mouse.x = mouse.rememberedX = x;
    mouse.y = mouse.rememberedY = y;
    if (display.displayModeSet)
        return;
    // The pointer goes to the client point that shows (x, y); the motion message it causes sets
    // the position from that point again (both scalings truncate).
    int cw = 0, ch = 0;
    pf::clientSize(cw, ch);
    if (display.gfxWidth <= 0 || display.gfxHeight <= 0)
        return;
    int64_t px = static_cast<int64_t>(cw) * x / display.gfxWidth;
    int64_t py = static_cast<int64_t>(ch) * y / display.gfxHeight;
    if (px < INT32_MIN / 2 || px > INT32_MAX / 2 || py < INT32_MIN / 2 || py > INT32_MAX / 2)
        return;
    pf::warpPointer(static_cast<int>(px), static_cast<int>(py));
}

void flushMouse() {
    mouseUpdate();
    mouse.tables.flush();
}

} // namespace

// Presses and releases seen in the button bits: a press counts once, at the first look that
// sees the button held.
void takeButtonBits() {
    for (int i = 1; i <= 3; ++i) {
        if (!(mouse.buttonBits & (1 << i))) {
            mouse.tables.down[i] = 0;
        } else if (!mouse.tables.down[i]) {
            mouse.tables.down[i] = 1;
            mouse.tables.press(i);
        }
    }
}

void mouseUpdate() {
    if (display.displayModeSet) {
        pf::MouseState state;
        if (!pf::readMouse(state)) {
            acquire();
            if (!pf::readMouse(state))
                return;
        }
        mouse.x = clampTo(mouse.x + state.dx, display.gfxWidth);
        mouse.y = clampTo(mouse.y + state.dy, display.gfxHeight);
        mouse.buttonBits = 0;
        for (int i = 1; i <= 3; ++i)
            if (state.buttons[i - 1] & 0x80)
                mouse.buttonBits |= 1 << i;
    } else {
        poll();
    }
    takeButtonBits();
}

namespace {

bool mouseOpen() {
    mouse = MouseState{};
    return true;
}

void mouseClose() {
    pf::unacquireMouse();
    pf::setRelativeMouse(false);
}

void mouseHook(const KvMessage &m) {
    if (m.message == KV_WM_DISPLAYCHANGED)
        pf::setRelativeMouse(display.displayModeSet);
    if (display.displayModeSet) {
        acquire();
        return;
    }
    if (pf::isMouseMessage(m.message)) {
        uint32_t held = pf::mouseButtonsOf(m);
        mouse.buttonBits = ((held & pf::MOUSE_LEFT) ? 2 : 0) | ((held & pf::MOUSE_RIGHT) ? 4 : 0) |
                           ((held & pf::MOUSE_MIDDLE) ? 8 : 0);
        // Each message's buttons are looked at as it arrives: a click whose press and release
        // are delivered together in one pump still counts.
        takeButtonBits();
        if (rt.displayState != GRAPHICS_MODE)
            return;
        int cw = 0, ch = 0;
        pf::clientSize(cw, ch);
        if (cw > 0 && ch > 0) {
            mouse.x = scaled(pf::mouseXOf(m), display.gfxWidth, cw);
            mouse.y = scaled(pf::mouseYOf(m), display.gfxHeight, ch);
        }
        pf::captureMouse(mouse.buttonBits != 0);
    } else if (m.message == KV_WM_DISPLAYCHANGED) {
        pf::unacquireMouse();
    }
}

void registerMouseCommands() {
    KV_REGISTER("%MouseDown%button", mouseDown);
    KV_REGISTER("%MouseHit%button", mouseHit);
    KV_REGISTER("%GetMouse", getMouse);
    KV_REGISTER("%WaitMouse", waitMouse);
    KV_REGISTER("%MouseWait", waitMouse);
    KV_REGISTER("%MouseX", mouseX);
    KV_REGISTER("%MouseY", mouseY);
    KV_REGISTER("%MouseXSpeed", mouseXSpeed);
    KV_REGISTER("%MouseYSpeed", mouseYSpeed);
    KV_REGISTER("MoveMouse%x%y", moveMouse);
    KV_REGISTER("FlushMouse", flushMouse);
}

} // namespace

extern const Module mouseModule = {
    .name = "mouse",
    .registerCommands = registerMouseCommands,
    .open = mouseOpen,
    .close = mouseClose,
    .hook = mouseHook,
};
