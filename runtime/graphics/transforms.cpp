// Image transforms: every frame resampled through a 2 x 2 matrix about the image's handle, by
// nearest pixel or bilinear filtering, into a new Surface the size of the transformed picture's
// bounding box. All arithmetic is in single precision; points outside the source read the mask
// colour, so uncovered areas come out transparent.
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A float as a 32-bit integer; values that are not finite or do not fit give INT_MIN, which
// every pixel read treats as outside.
inline int32_t toInt(float v) {
    return v >= -2147483520.0f && v <= 2147483520.0f ? static_cast<int32_t>(v) : INT_MIN;
}
inline int32_t floorInt(float v) {
    return toInt(std::floor(v));
}
inline int32_t ceilInt(float v) {
    return toInt(std::ceil(v));
}

} // namespace

Surface *resampleSurface(Surface *s, float a, float b, float c, float d, int32_t &hx, int32_t &hy, bool filter) {
    const float fhx = static_cast<float>(hx), fhy = static_cast<float>(hy);
    const float W = static_cast<float>(s->width()), H = static_cast<float>(s->height());
    const float cx[4] = {-fhx, W - fhx, W - fhx, -fhx};
    const float cy[4] = {-fhy, -fhy, H - fhy, H - fhy};
    float loX = 0, hiX = 0, loY = 0, hiY = 0;
    for (int k = 0; k < 4; ++k) {
        const float X = a * cx[k] + c * cy[k], Y = b * cx[k] + d * cy[k];
        if (k == 0 || X < loX)
            loX = X;
        if (k == 0 || X > hiX)
            hiX = X;
        if (k == 0 || Y < loY)
            loY = Y;
        if (k == 0 || Y > hiY)
            hiY = Y;
    }
    const int32_t minX = floorInt(loX), minY = floorInt(loY), maxX = ceilInt(hiX), maxY = ceilInt(hiY);
    // Corners that are not finite numbers give no size at all.
    auto side = [](int32_t lo, int32_t hi) {
        const int64_t n = int64_t{hi} - lo;
        return lo == INT_MIN || hi == INT_MIN || n > INT_MAX ? -1 : static_cast<int32_t>(n);
    };
    const int32_t newW = side(minX, maxX), newH = side(minY, maxY);
    // A size the pixel stores cannot hold (none, negative, too large) ends the program here.
    Surface *out = new Surface(newW, newH, s->store->format());
    out->setMask(s->nativeToRgb(s->maskColour));
    s->lock();
    out->lock();
    const float det = a * d - c * b;
    const float ia = d / det, ic = -c / det, ib = -b / det, id = a / det;
    for (int32_t j = 0; j < newH; ++j) {
        const float Y = static_cast<float>(minY) + 0.5f + static_cast<float>(j);
        for (int32_t i = 0; i < newW; ++i) {
            const float X = static_cast<float>(minX) + 0.5f + static_cast<float>(i);
            const float u = ia * X + ic * Y, v = ib * X + id * Y;
            uint32_t rgb;
            if (!filter) {
                rgb = s->getPixel(floorInt(u + fhx), floorInt(v + fhy));
            } else {
                const float sx = u + fhx - 0.5f, sy = v + fhy - 0.5f;
                const float flx = std::floor(sx), fly = std::floor(sy);
                const int32_t ix = toInt(flx), iy = toInt(fly);
                const float fx = sx - flx, fy = sy - fly;
                if (ix == INT_MIN || iy == INT_MIN) {
                    // A sample point that is not a finite number (a singular matrix) or lies far
                    // outside: all four neighbours are outside.
                    out->setPixel(i, j, s->nativeToRgb(s->maskColour));
                    continue;
                }
                const int32_t ix1 = ix + 1, iy1 = iy + 1;
                const uint32_t c00 = s->getPixel(ix, iy), c10 = s->getPixel(ix1, iy);
                const uint32_t c01 = s->getPixel(ix, iy1), c11 = s->getPixel(ix1, iy1);
                rgb = 0;
                for (int shift = 16; shift >= 0; shift -= 8) {
                    const float p00 = static_cast<float>((c00 >> shift) & 0xFF),
                                p10 = static_cast<float>((c10 >> shift) & 0xFF);
                    const float p01 = static_cast<float>((c01 >> shift) & 0xFF),
                                p11 = static_cast<float>((c11 >> shift) & 0xFF);
                    const float top = p00 + (p10 - p00) * fx, bottom = p01 + (p11 - p01) * fx;
                    const int32_t value = toInt(top + (bottom - top) * fy + 0.5f);
                    rgb |= static_cast<uint32_t>(value & 0xFF) << shift;
                }
            }
            out->setPixel(i, j, rgb);
        }
    }
    out->unlock();
    s->unlock();
    hx = -minX;
    hy = -minY;
    return out;
}

namespace {

void tformImage(int32_t handle, float a, float b, float c, float d) {
    Image *image = validImageWithFrames(handle);
    if (imageIsCurrentBuffer(image))
        runtimeError("Image buffer in use");
    int32_t hx = 0, hy = 0;
    for (Surface *&frame : image->frames) {
        hx = image->handleX;
        hy = image->handleY;
        Surface *resampled = resampleSurface(frame, a, b, c, d, hx, hy, imageSettings.transformFilter);
        delete frame;
        frame = resampled;
    }
    image->handleX = hx;
    image->handleY = hy;
    image->width = image->frames[0]->width();
    image->height = image->frames[0]->height();
}

void checkSize(float w, float h) {
    const int32_t nw = toInt(w), nh = toInt(h);
    auto fits = [](int32_t v) { return v != INT_MIN && v != 0 && v >= -65535 && v <= 65535; };
    if (!fits(nw) || !fits(nh))
        runtimeError("Illegal image size");
}

void scaleImage(int32_t handle, float xscale, float yscale) {
    Image *image = validImageWithFrames(handle);
    checkSize(static_cast<float>(image->width) * xscale, static_cast<float>(image->height) * yscale);
    tformImage(handle, xscale, 0.0f, 0.0f, yscale);
}

void resizeImage(int32_t handle, float width, float height) {
    Image *image = validImageWithFrames(handle);
    checkSize(width, height);
    tformImage(handle, width / static_cast<float>(image->width), 0.0f, 0.0f,
               height / static_cast<float>(image->height));
}

void rotateImage(int32_t handle, float angle) {
    const float k = 0.01745329238474369f;
    const float r = -(angle * k);
    const float cr = std::cos(r), sr = std::sin(r);
    tformImage(handle, cr, -sr, sr, cr);
}

void tformFilter(int32_t enable) {
    imageSettings.transformFilter = enable != 0;
}

void registerCommands() {
    KV_REGISTER("TFormImage%image#a#b#c#d", tformImage);
    KV_REGISTER("ScaleImage%image#xscale#yscale", scaleImage);
    KV_REGISTER("ResizeImage%image#width#height", resizeImage);
    KV_REGISTER("RotateImage%image#angle", rotateImage);
    KV_REGISTER("TFormFilter%enable", tformFilter);
}

} // namespace

extern const Module transformsModule = {.name = "transforms", .registerCommands = registerCommands};
