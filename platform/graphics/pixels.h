// Pixel stores: rectangles of pixels in memory in one of the display formats, with the colour
// fills and copies that all drawing is built on. Pixel values are native words of the store's
// format; converting colours to them is the caller's business.
#pragma once

#include "../system/status.h"

#include <cstdint>

namespace pf {

struct PixelRect {
    int left, top, right, bottom; // right and bottom exclusive
    int width() const {
        return right - left;
    }
    int height() const {
        return bottom - top;
    }
};

// Bits per pixel and the bits of each colour channel.
struct PixelFormat {
    int bits;
    uint32_t red, green, blue;
};
inline constexpr PixelFormat FORMAT_RGB565{16, 0xF800, 0x07E0, 0x001F};
inline constexpr PixelFormat FORMAT_RGB24{24, 0xFF0000, 0x00FF00, 0x0000FF};
inline constexpr PixelFormat FORMAT_XRGB32{32, 0xFF0000, 0x00FF00, 0x0000FF};

// The moves copies are made of: 32 bytes where the processor can (AVX), else 16; 8 under a
// translating emulator, which runs those fastest. The fastest kind is used from the start;
// `useMoves` puts another in its place (32 only where the processor has AVX, else 16) and tells
// the kind now used. (All give the same pixels: tests check each.)
enum class MoveSize { Eight = 8, Sixteen = 16, ThirtyTwo = 32 };
MoveSize useMoves(MoveSize wanted);
MoveSize fastestMoveSize();

class PixelStore {
public:
    // A store of width x height pixels, all zero, for the caller to delete. InvalidArgument when
    // the size is not positive or too large to address (or the format not one of the three),
    // OutOfMemory when the memory cannot be had.
    static Result<PixelStore *> create(int width, int height, const PixelFormat &format);
    ~PixelStore();
    PixelStore(const PixelStore &) = delete;
    PixelStore &operator=(const PixelStore &) = delete;

    int width() const {
        return w;
    }
    int height() const {
        return h;
    }
    const PixelFormat &format() const {
        return fmt;
    }
    // Address of pixel (0, 0) and the bytes from one row to the next. Whoever asks may write
    // through it, so the store's knowledge of its own pixels (the runs below) starts again.
    uint8_t *bits() const {
        ++changes;
        return pixels;
    }
    int pitch() const {
        return rowBytes;
    }

    // Sets every pixel of `r` (inside the store) to `value`.
    void fill(const PixelRect &r, uint32_t value);
    // Copies `from` of `source` (same format) onto `to` of this store, stretching when the sizes
    // differ (nearest pixel). With `keyed`, source pixels equal to `key` are left out. Both
    // rectangles must lie inside their stores.
    void copy(const PixelRect &to, const PixelStore &source, const PixelRect &from, bool keyed, uint32_t key);

private:
    PixelStore(int width, int height, const PixelFormat &format, uint8_t *pixels, int pitch);
    struct OpaqueRuns;
    // The runs of pixels other than `key` in each row, kept while the pixels stay as they are:
    // keyed copies of the store (sprites drawn again and again) copy the runs whole instead of
    // testing every pixel. Null when the pixels are too scattered for runs to pay.
    const OpaqueRuns *opaqueRuns(uint32_t key) const;
    const OpaqueRuns *findOpaqueRuns(uint32_t key) const; // opaqueRuns when the kept runs are not current
    int w, h;
    PixelFormat fmt;
    uint8_t *pixels;
    int rowBytes;
    mutable uint32_t changes = 0; // counts every chance the pixels had to change
    mutable OpaqueRuns *runs = nullptr;
};

} // namespace pf
