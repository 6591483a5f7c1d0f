// 2D primitives: Cls, Plot, Rect, Oval, Line and GetColor. Everything is drawn into the current
// buffer with the origin added, clipped to the viewport, in the current colour; fills are colour
// fills of rectangles, lines come from the platform's line rasteriser.
#include "runtime/graphics/graphics.h"

#include "runtime/core/symbols.h"

#include "platform/graphics/lines.h"

#include <algorithm>
#include <cmath>

namespace {

// Single-precision steps: each value is rounded to a float through memory, whatever the FPU's
// precision setting.
float single(float x) {
    volatile float f = x;
    return f;
}

// floor() of a float as an integer; a span that is not a number is empty (INT_MIN).
int32_t floorToInt(float x) {
    if (std::isnan(x))
        return INT32_MIN;
    float f = std::floor(x);
    if (f <= -2147483648.0f)
        return INT32_MIN;
    if (f >= 2147483647.0f)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

void fillClipped(Rect r, uint32_t native) {
    if (clipToViewport(r))
        fillRect(r, native);
}

void plot(int32_t x, int32_t y) {
    graphicsModeCheck();
    int32_t px = x + drawing.originX, py = y + drawing.originY;
    const Rect &v = drawing.viewport;
    if (px >= v.left && px < v.right && py >= v.top && py < v.bottom)
        fillRect({px, py, px + 1, py + 1}, drawing.colourNative);
}

void rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
    graphicsModeCheck();
    int32_t L = x + drawing.originX, T = y + drawing.originY, R = L + width, B = T + height;
    Rect clipped{L, T, R, B};
    if (!clipToViewport(clipped))
        return;
    uint32_t c = drawing.colourNative;
    if (solid) {
        fillRect(clipped, c);
        return;
    }
    fillClipped({L, T, R, T + 1}, c);
    fillClipped({L, T, L + 1, B}, c);
    fillClipped({R - 1, T, R, B}, c);
    fillClipped({L, B - 1, R, B}, c);
}

// The span of one row of an oval: Lr = floor(cx - half), Rr = floor(cx + half).
struct OvalShape {
    float cx, cy, b2, ratio;
    void span(float dy, int32_t &left, int32_t &right) const {
        float half = single(single(std::sqrt(single(b2 - single(dy * dy)))) * ratio);
        left = floorToInt(single(cx - half));
        right = floorToInt(single(cx + half));
    }
};

// The outline's span of a row, joined to the previous row's ends (pL, pR) so that the curve has
// no gaps.
void outlineRow(const OvalShape &shape, int32_t r, float dy, int32_t &pL, int32_t &pR, uint32_t c) {
    int32_t Lr, Rr;
    shape.span(dy, Lr, Rr);
    fillClipped(pL <= Lr ? Rect{Lr, r, Lr + 1, r + 1} : Rect{Lr, r, pL, r + 1}, c);
    fillClipped(pR >= Rr ? Rect{Rr - 1, r, Rr, r + 1} : Rect{pR, r, Rr, r + 1}, c);
    pL = Lr;
    pR = Rr;
}

void oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
    graphicsModeCheck();
    int32_t X = x + drawing.originX, Y = y + drawing.originY;
    Rect clipped{X, Y, X + width, Y + height};
    if (!clipToViewport(clipped))
        return;
    const int32_t top = clipped.top, bottom = clipped.bottom;
    const uint32_t c = drawing.colourNative;
    const Rect &v = drawing.viewport;

    float b = single(static_cast<float>(height) * 0.5f);
    OvalShape shape;
    shape.ratio = single(static_cast<float>(width) / static_cast<float>(height));
    shape.cx = single(single(single(static_cast<float>(width) * 0.5f) + static_cast<float>(X)) + 0.5f);
    shape.cy = single(single(static_cast<float>(Y) + b) - 0.5f);
    shape.b2 = single(b * b);

    if (solid) {
        float dy = single(static_cast<float>(top) - shape.cy);
        for (int32_t r = top; r < bottom; ++r, dy = single(dy + 1.0f)) {
            int32_t Lr, Rr;
            shape.span(dy, Lr, Rr);
            if (Lr < Rr && Lr < v.right && Rr > v.left)
                fillRect({std::max(Lr, v.left), r, std::min(Rr, v.right), r + 1}, c);
        }
        return;
    }

    // Each half is walked from its clipped end towards the middle row. Once a half's rows leave the
    // viewport nothing more of it can show (a row only joins the one before it), so the walk stops
    // there: an oval millions of rows high costs the rows of the viewport.
    const int32_t mid = floorToInt(shape.cy);
    const int32_t centre = static_cast<int32_t>(shape.cx); // fraction cut off towards zero
    int32_t pL = centre, pR = centre;
    int32_t r = top;
    float dy = single(static_cast<float>(top) - shape.cy);
    if (top > Y) {
        --r;
        dy = single(dy - 1.0f);
    }
    const int32_t upperEnd = std::min(mid, v.bottom - 1);
    for (; r <= upperEnd; ++r, dy = single(dy + 1.0f))
        outlineRow(shape, r, dy, pL, pR, c);

    pL = pR = centre;
    r = bottom - 1;
    dy = single(static_cast<float>(bottom - 1) - shape.cy);
    if (static_cast<int64_t>(bottom) < static_cast<int64_t>(Y) + height) {
        ++r;
        dy = single(dy + 1.0f);
    }
    const int32_t lowerEnd = std::max(mid, v.top - 1);
    for (; r > lowerEnd; --r, dy = single(dy - 1.0f))
        outlineRow(shape, r, dy, pL, pR, c);
}

// A COLORREF (red in the low byte) as the buffer's native value.
uint32_t nativeOfColourRef(uint32_t ref) {
    uint32_t rgb = ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
    return drawing.currentBuffer->rgbToNative(rgb);
}

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    graphicsModeCheck();
    x1 += drawing.originX;
    x2 += drawing.originX;
    y1 += drawing.originY;
    y2 += drawing.originY;
    Rect box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    if (!clipToViewport(box))
        return;
    Surface *s = drawing.currentBuffer;
    pf::drawLine(*s->store, x1, y1, x2, y2, {box.left, box.top, box.right, box.bottom},
                 nativeOfColourRef(drawing.colourRef));
    s->touched(box);
}

void getColour(int32_t x, int32_t y) {
    graphicsModeCheck();
    int32_t px = x + drawing.originX, py = y + drawing.originY;
    const Rect &v = drawing.viewport;
    if (px < v.left || px >= v.right || py < v.top || py >= v.bottom)
        return;
    Surface *s = drawing.currentBuffer;
    if (!s->lock())
        return;
    uint32_t rgb = s->getPixel(px, py);
    s->unlock();
    setColour(static_cast<int32_t>(rgb >> 16), static_cast<int32_t>((rgb >> 8) & 0xFF),
              static_cast<int32_t>(rgb & 0xFF));
}

void registerCommands() {
    KV_REGISTER("Cls", cls);
    KV_REGISTER("Plot%x%y", plot);
    KV_REGISTER("Rect%x%y%width%height%solid=1", rect);
    KV_REGISTER("Oval%x%y%width%height%solid=1", oval);
    KV_REGISTER("Line%x1%y1%x2%y2", line);
    KV_REGISTER("GetColor%x%y", getColour);
}

} // namespace

void cls() {
    graphicsModeCheck();
    Rect v = drawing.viewport;
    if (v.left < v.right && v.top < v.bottom)
        fillRect(v, drawing.clsColourNative);
}

extern const Module primitivesModule = {.name = "2D primitives", .registerCommands = registerCommands};
