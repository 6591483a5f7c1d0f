// Surfaces: the one kind of pixel store of the graphics commands. Every buffer (front, back) and
// every image frame is a Surface. A Surface keeps its pixels in a platform pixel store and adds
// what the commands need: its size, its pixel format as shift counts for converting the
// language's 24-bit RGB colours, the mask colour (also the source key of masked copies) and a
// lazily built collision mask. Its pixels live in memory and are never lost, so a full-screen
// program that loses the display keeps them as they are (no backup copy is made).
#pragma once

#include "runtime/core/handles.h"

#include "platform/graphics/pixels.h"

#include <cstdint>

struct Rect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

class Surface : public LiveLinks<Surface> {
public:
    static constexpr uint32_t TAG = 0x53555246; // "SURF"
    static constexpr const char *INVALID = "Not a valid buffer";

    // A surface of width x height pixels in `format`, all black. A size the platform cannot
    // hold ends the program with the failure check's runtime error.
    Surface(int width, int height, const pf::PixelFormat &format);
    // A copy of another Surface's pixels; its mask colour is black and it has no collision mask.
    explicit Surface(const Surface &other);
    ~Surface();
    Surface &operator=(const Surface &) = delete;

    uint32_t tag = TAG;
    pf::PixelStore *store = nullptr;
    Rect rect{};
    int32_t redRgbShift = 0, redShift = 0;
    int32_t greenRgbShift = 0, greenShift = 0;
    int32_t blueRgbShift = 0, blueShift = 0;
    uint32_t rgbMask = 0;
    int32_t depth = 0;
    uint32_t *maskBits = nullptr; // collision mask, absent until first needed
    int32_t maskPitch = 0;        // words per collision-mask row
    uint32_t maskColour = 0;      // native value; also the source key of masked copies
    uint8_t *lockedBits = nullptr;
    int32_t pitch = 0;

    int width() const {
        return rect.right;
    }
    int height() const {
        return rect.bottom;
    }

    uint32_t rgbToNative(uint32_t rgb) const {
        return (((rgb & 0xFF0000) >> redRgbShift) << redShift) | (((rgb & 0xFF00) >> greenRgbShift) << greenShift) |
               (((rgb & 0xFF) >> blueRgbShift) << blueShift);
    }
    uint32_t nativeToRgb(uint32_t native) const {
        return (((native >> redShift) << redRgbShift) & 0xFF0000) |
               (((native >> greenShift) << greenRgbShift) & 0xFF00) | (((native >> blueShift) << blueRgbShift) & 0xFF);
    }

    // Direct pixel access between lock and unlock, within one command.
    bool lock();
    void unlock();
    uint32_t getPixel(int x, int y) const; // RGB; the mask colour outside the surface
    void setPixel(int x, int y, uint32_t rgb);

    void setMask(uint32_t rgb);
    // Recomputes the collision mask over the whole 32-pixel words that `r` touches (allocating
    // the mask first if absent) and returns it.
    uint32_t *updateMask(const Rect &r);
    // Brings the collision mask up to date over `r` when the surface has one: every command that
    // changes pixels calls it with the rectangle it touched.
    void touched(const Rect &r) {
        if (maskBits)
            updateMask(r);
    }

private:
    void derive();
};

// The live surfaces: a buffer handle is accepted only when it names one of them.
HandleFamily<Surface> &surfaces();
