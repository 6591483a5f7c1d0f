// The display and page flipping: Graphics and EndGraphics, the front and back buffers and their
// exchange, vertical-blank waits, and the window messages that take a full-screen game away from
// the screen and give it back.
//
// Windowed, both buffers are off-screen 32-bit surfaces and each repaint stretches the front
// buffer over the window. Full screen, the frame is shown scaled on the desktop-sized window in
// the pixel format of the depth asked for; "accelerated" (every wanted capability offered) means
// a flip exchanges the two buffers' pixels, otherwise it copies the back buffer to the front.
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"

#include "platform/graphics/display.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"

#include <algorithm>
#include <utility>

Display display;

namespace {

constexpr int REPAINT_PERIOD_MS = 100;

bool accelerated = false;
bool repainting = false;

pf::PixelFormat formatOfDepth(int32_t depth) {
    switch (depth) {
    case 16:
        return pf::FORMAT_RGB565;
    case 24:
        return pf::FORMAT_RGB24;
    default:
        return pf::FORMAT_XRGB32;
    }
}

void displayChanged() {
    sendMessage(KvMessage{KV_WM_DISPLAYCHANGED, 0, 0});
}

// A full-screen frame is shown on the desktop-sized window in the desktop's own mode: "setting" the
// game's mode hides the pointer and records that the mode is in force.
void setGameDisplayMode() {
    HooksSuspended changing;
    pf::showPointer(false);
    display.displayModeSet = pf::canShowMode(display.gfxWidth, display.gfxHeight, display.gfxDepth);
    deliverQueued();
}

void restoreDesktopMode() {
    HooksSuspended changing;
    display.displayModeSet = false;
    pf::showPointer(true);
    deliverQueued();
}

// Read on the repaint timer's thread: plain values only.
bool repaintDue() {
    return rt.displayState == GRAPHICS_MODE && drawing.currentBuffer == display.frontBuffer;
}

// Shows the front buffer: scaled with black bars full screen or in a window that fits the game
// (resized by hand), else stretched over the window.
void showFrontBuffer() {
    if (!display.frontBuffer)
        return;
    const Rect &r = display.frontBuffer->rect;
    pf::present(*display.frontBuffer->store,
                {0, 0, std::min(display.gfxWidth, r.right), std::min(display.gfxHeight, r.bottom)},
                rt.fullScreen || rt.windowFitsGraphics);
}

} // namespace

void endGraphicsMode() {
    if (rt.displayState != GRAPHICS_MODE)
        return;
    if (repainting) {
        pf::stopRepaintTimer();
        repainting = false;
    }
    if (display.displayModeSet)
        restoreDesktopMode();
    // Images live only in graphics mode.
    freeAllImages();
    delete display.frontBuffer;
    delete display.backBuffer;
    display.frontBuffer = display.backBuffer = nullptr;
    rt.displayState = TEXT_MODE;
    pf::invalidate(true);
    displayChanged();
}

namespace {

bool chooseFullScreenMode(int32_t width, int32_t height) {
    // First a depth that offers every wanted capability, then any depth that can be set.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t depth : {16, 24, 32}) {
            display.gfxDepth = depth;
            if (findGfxMode(width, height, depth) == 0)
                continue;
            setGameDisplayMode();
            if (!display.displayModeSet)
                continue;
            if (pass == 1 || readCaps())
                return true;
            restoreDesktopMode();
        }
    }
    return false;
}

void graphics(int32_t width, int32_t height, int32_t depth) {
    endGraphicsMode();
    display.gfxWidth = width;
    display.gfxHeight = height;
    display.gfxDepth = depth;
    if (rt.fullScreen) {
        if (depth != 0)
            setGameDisplayMode();
        else
            chooseFullScreenMode(width, height);
        if (!display.displayModeSet)
            runtimeError("Unable to set graphics mode");
    }
    accelerated = readCaps();
    rt.displayState = GRAPHICS_MODE;
    if (rt.fullScreen) {
        pf::PixelFormat format = formatOfDepth(display.gfxDepth);
        display.backBuffer = new Surface(width, height, format);
        display.frontBuffer = new Surface(width, height, format);
    } else {
        display.frontBuffer = new Surface(width, height, pf::FORMAT_XRGB32);
        display.backBuffer = new Surface(width, height, pf::FORMAT_XRGB32);
        if (rt.windowFitsGraphics)
            pf::setClientSize(width, height);
    }
    // Drawing straight into the front buffer shows within one repaint period.
    pf::startRepaintTimer(REPAINT_PERIOD_MS, repaintDue);
    repainting = true;

    setBuffer(bufferHandle(display.frontBuffer));
    setClsColour(0, 0, 0);
    setColour(255, 255, 255);
    setBuffer(bufferHandle(display.backBuffer));
    cls();
    setBuffer(bufferHandle(display.frontBuffer));
    cls();

    pf::sleepMilliseconds(100);
    deliverQueued();
    displayChanged();
}

void endGraphicsCommand() {
    endGraphicsMode();
    if (rt.windowFitsGraphics && !rt.fullScreen)
        pf::setClientSize(RUNTIME_WINDOW_SIZE, RUNTIME_WINDOW_SIZE);
}

int32_t frontBuffer() {
    return bufferHandle(display.frontBuffer);
}

int32_t backBuffer() {
    return bufferHandle(display.backBuffer);
}

int32_t graphicsWidth() {
    graphicsModeCheck();
    return display.gfxWidth;
}

int32_t graphicsHeight() {
    graphicsModeCheck();
    return display.gfxHeight;
}

int32_t graphicsDepth() {
    graphicsModeCheck();
    return display.gfxDepth;
}

int32_t scanLine() {
    return pf::scanLine();
}

void vWait(int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        poll();
        pf::waitVerticalBlank();
    }
    poll();
}

void flip(int32_t vwait) {
    graphicsModeCheck();
    poll();
    Surface *front = display.frontBuffer, *back = display.backBuffer;
    if (!rt.fullScreen) {
        // The current buffer keeps its role: drawing into the back buffer goes on in the new one.
        std::swap(display.frontBuffer, display.backBuffer);
        if (drawing.currentBuffer == front)
            drawing.currentBuffer = display.frontBuffer;
        else if (drawing.currentBuffer == back)
            drawing.currentBuffer = display.backBuffer;
        if (vwait)
            pf::waitVerticalBlank();
        pf::invalidate(false);
    } else if (accelerated) {
        // The buffers keep their roles and handles; their pixels (and masks) change places.
        if (vwait)
            pf::waitVerticalBlank();
        std::swap(front->store, back->store);
        std::swap(front->maskBits, back->maskBits);
        showFrontBuffer();
    } else {
        if (vwait)
            pf::waitVerticalBlank();
        front->store->copy({0, 0, front->width(), front->height()}, *back->store, {0, 0, back->width(), back->height()},
                           false, 0);
        front->touched(front->rect);
        showFrontBuffer();
    }
    poll();
}

void hook(const KvMessage &m) {
    if (rt.displayState != GRAPHICS_MODE)
        return;
    switch (m.message) {
    case KV_WM_PAINT:
        showFrontBuffer();
        break;
    case KV_WM_ACTIVATE:
    case KV_WM_ACTIVATEAPP:
        if ((m.wParam & 0xFFFF) != 0) {
            if (rt.fullScreen && !display.displayModeSet)
                resumeProgram();
        } else if (display.displayModeSet) {
            pauseProgram();
        }
        break;
    case KV_WM_KILLFOCUS:
    case KV_WM_SYSKEYUP:
        if (display.displayModeSet)
            pauseProgram();
        break;
    default:
        break;
    }
}

// The host's pause gives the desktop back; its resume takes the display again. The surfaces keep
// their pixels in memory meanwhile: nothing of them is lost, so nothing is copied or restored.
void suspendDisplay() {
    if (!display.displayModeSet)
        return;
    restoreDesktopMode();
    displayChanged();
}

void resumeDisplay() {
    if (display.displayModeSet || !rt.fullScreen || rt.displayState != GRAPHICS_MODE)
        return;
    setGameDisplayMode();
    displayChanged();
    showFrontBuffer();
}

void registerCommands() {
    KV_REGISTER("Graphics%width%height%depth=0", graphics);
    KV_REGISTER("EndGraphics", endGraphicsCommand);
    KV_REGISTER("%FrontBuffer", frontBuffer);
    KV_REGISTER("%BackBuffer", backBuffer);
    KV_REGISTER("%GraphicsWidth", graphicsWidth);
    KV_REGISTER("%GraphicsHeight", graphicsHeight);
    KV_REGISTER("%GraphicsDepth", graphicsDepth);
    KV_REGISTER("%ScanLine", scanLine);
    KV_REGISTER("VWait%frames=1", vWait);
    KV_REGISTER("Flip%vwait=1", flip);
}

} // namespace

extern const Module displayModule = {
    .name = "display",
    .registerCommands = registerCommands,
    .hook = hook,
    .pause = suspendDisplay,
    .resume = resumeDisplay,
    .endGraphicsBroadcast = endGraphicsMode,
};
