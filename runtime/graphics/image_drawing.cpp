// Image drawing: frames copied into the current buffer (masked: the mask colour left out; solid:
// every pixel), whole, tiled over the viewport or in part, and GrabImage, which copies an area of
// the current buffer back into a frame. Positions are in drawing coordinates: the origin is
// added, the image's handle subtracted, and the result clipped to the viewport.
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"

namespace {

// Clips D to the viewport and cuts S by as much on each side; false when nothing is left.
inline bool clipToViewportWithSource(Rect &dst, Rect &src) {
    Rect clipped = dst;
    if (!clipToViewport(clipped))
        return false;
    src.left += clipped.left - dst.left;
    src.top += clipped.top - dst.top;
    src.right -= dst.right - clipped.right;
    src.bottom -= dst.bottom - clipped.bottom;
    dst = clipped;
    return true;
}

// Copies S of the frame onto D of the current buffer after the viewport clip, and keeps the
// buffer's collision mask current.
[[gnu::always_inline]] inline void drawFrame(Surface *frame, Rect d, Rect s, bool masked) {
    if (!clipToViewportWithSource(d, s))
        return;
    Surface *buffer = drawing.currentBuffer;
    buffer->store->copy({d.left, d.top, d.right, d.bottom}, *frame->store, {s.left, s.top, s.right, s.bottom}, masked,
                        frame->maskColour);
    buffer->touched(d);
}

void drawWhole(int32_t handle, int32_t x, int32_t y, int32_t frame, bool masked) {
    Image *image = validImage(handle);
    Surface *f = validFrame(image, frame);
    const int32_t left = x + drawing.originX - image->handleX, top = y + drawing.originY - image->handleY;
    drawFrame(f, {left, top, left + image->width, top + image->height}, {0, 0, image->width, image->height}, masked);
}

void drawImage(int32_t handle, int32_t x, int32_t y, int32_t frame) {
    drawWhole(handle, x, y, frame, true);
}

void drawBlock(int32_t handle, int32_t x, int32_t y, int32_t frame) {
    drawWhole(handle, x, y, frame, false);
}

void tile(int32_t handle, int32_t x, int32_t y, int32_t frame, bool masked) {
    Image *image = validImage(handle);
    Surface *f = validFrame(image, frame);
    const int32_t w = image->width, h = image->height;
    const Rect &v = drawing.viewport;
    const int32_t x0 = x + drawing.originX - image->handleX, y0 = y + drawing.originY - image->handleY;
    // The grid through (x0, y0) from the column and row that start at or left of (above) the
    // viewport's edge; worked out in 64 bits, so that positions near the ends of the integer
    // range cannot wrap into a start column far away from the viewport.
    const int64_t sx = x0 - w * ((int64_t{w} + x0 - v.left) / w);
    const int64_t sy = y0 - h * ((int64_t{h} + y0 - v.top) / h);
    if (sy >= v.bottom)
        return;
    int64_t ty = sy;
    do {
        for (int64_t tx = sx; tx < v.right; tx += w) {
            const int32_t l = static_cast<int32_t>(tx), t = static_cast<int32_t>(ty);
            drawFrame(f, {l, t, l + w, t + h}, {0, 0, w, h}, masked);
        }
        ty += h;
    } while (ty < v.bottom);
}

void tileImage(int32_t handle, int32_t x, int32_t y, int32_t frame) {
    tile(handle, x, y, frame, true);
}

void tileBlock(int32_t handle, int32_t x, int32_t y, int32_t frame) {
    tile(handle, x, y, frame, false);
}

void drawRect(int32_t handle, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t frame,
              bool masked) {
    Image *image = validImage(handle);
    Surface *f = validFrame(image, frame);
    const int32_t w = image->width, h = image->height;
    if (rw < 1 || rh < 1 || rx >= w || ry >= h)
        return;
    Rect s{rx, ry, rx + rw, ry + rh};
    if (s.right < 1 || s.bottom < 1)
        return;
    if (rx < 0)
        s.left = 0;
    if (s.right > w)
        s.right = w;
    if (ry < 0)
        s.top = 0;
    if (s.bottom > h)
        s.bottom = h;
    Rect d;
    d.left = x + drawing.originX - image->handleX - rx + s.left;
    d.top = y + drawing.originY - image->handleY - ry + s.top;
    d.right = d.left + (s.right - s.left);
    d.bottom = d.top + (s.bottom - s.top);
    drawFrame(f, d, s, masked);
}

void drawImageRect(int32_t handle, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                   int32_t frame) {
    drawRect(handle, x, y, rx, ry, rw, rh, frame, true);
}

void drawBlockRect(int32_t handle, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                   int32_t frame) {
    drawRect(handle, x, y, rx, ry, rw, rh, frame, false);
}

void grabImage(int32_t handle, int32_t x, int32_t y, int32_t frame) {
    Image *image = validImage(handle);
    Surface *f = validFrame(image, frame);
    const int32_t left = x + drawing.originX - image->handleX, top = y + drawing.originY - image->handleY;
    Rect g{left, top, left + image->width, top + image->height};
    Rect to{0, 0, image->width, image->height};
    if (!clipToViewportWithSource(g, to))
        return;
    f->store->copy({to.left, to.top, to.right, to.bottom}, *drawing.currentBuffer->store,
                   {g.left, g.top, g.right, g.bottom}, false, 0);
    f->touched(to);
}

void registerCommands() {
    KV_REGISTER("DrawImage%image%x%y%frame=0", drawImage);
    KV_REGISTER("DrawBlock%image%x%y%frame=0", drawBlock);
    KV_REGISTER("TileImage%image%x=0%y=0%frame=0", tileImage);
    KV_REGISTER("TileBlock%image%x=0%y=0%frame=0", tileBlock);
    KV_REGISTER("DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", drawImageRect);
    KV_REGISTER("DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", drawBlockRect);
    KV_REGISTER("GrabImage%image%x%y%frame=0", grabImage);
}

} // namespace

extern const Module imageDrawingModule = {.name = "image drawing", .registerCommands = registerCommands};
