// The drawing state: the current buffer that every drawing command draws into, the origin added
// to their coordinates, the viewport they are clipped to, the current and clear colours; buffer
// handles; the colour fill and the clipping routines the drawing commands share.
#include "runtime/graphics/graphics.h"

#include "runtime/core/symbols.h"

#include <algorithm>

DrawingState drawing;

int32_t bufferHandle(const Surface *s) {
    return handleOf(s);
}

void fillRect(const Rect &r, uint32_t native) {
    Surface *s = drawing.currentBuffer;
    s->store->fill({r.left, r.top, r.right, r.bottom}, native);
    s->touched(r);
}

namespace {

// The viewport from x, y, width and height, limited to the current buffer; a negative size gives
// an empty viewport.
void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t W = drawing.currentBuffer->width(), H = drawing.currentBuffer->height();
    Rect v;
    v.left = x < 0 ? 0 : std::min(x, W);
    v.top = y < 0 ? 0 : std::min(y, H);
    int64_t right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
    v.right = right < v.left ? v.left : static_cast<int32_t>(std::min<int64_t>(right, W));
    v.bottom = bottom < v.top ? v.top : static_cast<int32_t>(std::min<int64_t>(bottom, H));
    drawing.viewport = v;
}

void origin(int32_t x, int32_t y) {
    graphicsModeCheck();
    drawing.originX = x;
    drawing.originY = y;
}

void viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    graphicsModeCheck();
    setViewport(x, y, width, height);
}

void colour(int32_t red, int32_t green, int32_t blue) {
    graphicsModeCheck();
    setColour(red, green, blue);
}

void clsColour(int32_t red, int32_t green, int32_t blue) {
    graphicsModeCheck();
    setClsColour(red, green, blue);
}

int32_t graphicsBuffer() {
    graphicsModeCheck();
    return bufferHandle(drawing.currentBuffer);
}

uint32_t currentColourReadBack() {
    return drawing.currentBuffer->nativeToRgb(drawing.colourNative);
}

int32_t colourRed() {
    graphicsModeCheck();
    return static_cast<int32_t>((currentColourReadBack() >> 16) & 0xFF);
}

int32_t colourGreen() {
    graphicsModeCheck();
    return static_cast<int32_t>((currentColourReadBack() >> 8) & 0xFF);
}

int32_t colourBlue() {
    graphicsModeCheck();
    return static_cast<int32_t>(currentColourReadBack() & 0xFF);
}

void registerCommands() {
    KV_REGISTER("Origin%x%y", origin);
    KV_REGISTER("Viewport%x%y%width%height", viewport);
    KV_REGISTER("Color%red%green%blue", colour);
    KV_REGISTER("ClsColor%red%green%blue", clsColour);
    KV_REGISTER("SetBuffer%buffer", setBuffer);
    KV_REGISTER("%GraphicsBuffer", graphicsBuffer);
    KV_REGISTER("%ColorRed", colourRed);
    KV_REGISTER("%ColorGreen", colourGreen);
    KV_REGISTER("%ColorBlue", colourBlue);
}

} // namespace

void setBuffer(int32_t buffer) {
    graphicsModeCheck();
    Surface *s = surfaces().check(buffer);
    drawing.currentBuffer = s;
    drawing.originX = drawing.originY = 0;
    setViewport(0, 0, s->width(), s->height());
    drawing.colourNative = s->rgbToNative(drawing.colourRgb);
    drawing.clsColourNative = s->rgbToNative(drawing.clsColourRgb);
}

// The components are combined by shifts without limits: values beyond 0-255 spill into the
// neighbouring channels before the conversion keeps the three channels' bits.
void setColour(int32_t red, int32_t green, int32_t blue) {
    uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green), b = static_cast<uint32_t>(blue);
    drawing.colourRgb = (r << 16) | (g << 8) | b;
    drawing.colourRef = r | (g << 8) | (b << 16);
    drawing.colourNative = drawing.currentBuffer->rgbToNative(drawing.colourRgb);
}

void setClsColour(int32_t red, int32_t green, int32_t blue) {
    uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green), b = static_cast<uint32_t>(blue);
    drawing.clsColourRgb = (r << 16) | (g << 8) | b;
    drawing.clsColourNative = drawing.currentBuffer->rgbToNative(drawing.clsColourRgb);
}

extern const Module drawingModule = {.name = "drawing state", .registerCommands = registerCommands};
