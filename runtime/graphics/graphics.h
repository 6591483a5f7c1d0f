// The graphics state shared by the graphics units: the display (buffers, mode), the drawing state
// (current buffer, origin, viewport, colours) and the routines every drawing command uses.
#pragma once

#include "runtime/graphics/surface.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

// The display: what Graphics set up (display.cpp).
struct Display {
    bool displayModeSet = false; // full screen: the game's mode is in force
    int32_t gfxWidth = 0, gfxHeight = 0, gfxDepth = 0;
    Surface *frontBuffer = nullptr;
    Surface *backBuffer = nullptr;
};
extern Display display;

// The drawing state (drawing.cpp).
struct DrawingState {
    Surface *currentBuffer = nullptr;
    int32_t originX = 0, originY = 0;
    Rect viewport{};
    uint32_t colourRgb = 0, colourRef = 0, colourNative = 0;
    uint32_t clsColourRgb = 0, clsColourNative = 0;
};
extern DrawingState drawing;

// The display's capabilities (gfxcaps.cpp): true when the display offers every wanted
// capability, read again by each Graphics.
bool readCaps();
// The number of this mode in the mode list, 0 when the list does not hold it (FindGfxMode).
int32_t findGfxMode(int32_t width, int32_t height, int32_t depth);

// Leaves graphics mode (display.cpp; nothing in text mode): the display's own mode comes back,
// images and buffers are freed, and the display change reaches the hooks. EndGraphics, Graphics,
// the end-graphics broadcast and the graphics device's close run it.
void endGraphicsMode();

// Buffer handles: the address of a live Surface (checked by `surfaces()`).
int32_t bufferHandle(const Surface *s);

// Drawing state commands that other commands use.
void setBuffer(int32_t buffer);
void setColour(int32_t red, int32_t green, int32_t blue);
void setClsColour(int32_t red, int32_t green, int32_t blue);
void cls();

// Fills a rectangle (already clipped) of the current buffer with a native colour and keeps its
// collision mask current.
void fillRect(const Rect &r, uint32_t native);
// Clip to the viewport; false (rectangle unchanged) when nothing is left. Inline: every draw
// command clips, sprites many times a frame.
inline bool clipToViewport(Rect &r) {
    const Rect &v = drawing.viewport;
    if (!(r.left < r.right && r.top < r.bottom && r.left < v.right && v.left < r.right && r.top < v.bottom &&
          v.top < r.bottom))
        return false;
    r.left = std::max(r.left, v.left);
    r.right = std::min(r.right, v.right);
    r.top = std::max(r.top, v.top);
    r.bottom = std::min(r.bottom, v.bottom);
    return true;
}

// Text in the current font and colour, as Text (without centring), StringWidth and FontHeight
// give it: for console text in graphics mode (text.cpp).
void drawText(int32_t x, int32_t y, std::string_view text);
int32_t textWidth(std::string_view text);
int32_t currentFontHeight();
