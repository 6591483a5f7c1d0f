// Surfaces, the surface family, colour conversion and collision masks.
#include "runtime/graphics/surface.h"

#include "runtime/core/runtime.h"

#include <cstddef>
#include <cstring>
#include <new>

// The family is a function-local static, so it is built on the first call. Surfaces constructed
// during other static initialisation still find it ready when derive adds them.
HandleFamily<Surface> &surfaces() {
    static HandleFamily<Surface> family;
    return family;
}

namespace {

// Shift of the lowest set bit and the length of the run of set bits from there.
void channel(uint32_t mask, int32_t &shift, int32_t &bits) {
    // Only the first run of set bits counts, and a zero mask gives 0 and 0. Example: mask 0xF800
    // skips 11 clear bits (shift 11), then counts 5 set bits (bits 5).
    shift = bits = 0;
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

pf::PixelStore *makeStore(int width, int height, const pf::PixelFormat &format) {
    // The result is dereferenced only after the status check, which raises the Graphics runtime
    // error when creation failed.
    pf::Result<pf::PixelStore *> store = pf::PixelStore::create(width, height, format);
    runtimeErrorIfFailed(store.status(), FailureSource::Graphics);
    return *store;
}

} // namespace

Surface::Surface(int width, int height, const pf::PixelFormat &format) {
    store = makeStore(width, height, format);
    derive();
}

// derive must run before the copy, because width() and height() read the rect that derive sets.
Surface::Surface(const Surface &other) {
    store = makeStore(other.width(), other.height(), other.store->format());
    derive();
    store->copy({0, 0, width(), height()}, *other.store, {0, 0, width(), height()}, false, 0);
}

void Surface::derive() {
    const pf::PixelFormat &f = store->format();
    int32_t redBits, greenBits, blueBits;
    channel(f.red, redShift, redBits);
    channel(f.green, greenShift, greenBits);
    channel(f.blue, blueShift, blueBits);
    // Each RgbShift drops the low bits that the channel cannot hold. Example, a 5-6-5 format: red
    // 5 bits at shift 11 gives redRgbShift 19, so 0xFF0000 >> 19 = 0x1F, and << 11 = 0xF800.
    redRgbShift = 16 + (8 - redBits);
    greenRgbShift = 8 + (8 - greenBits);
    blueRgbShift = 8 - blueBits;
    // rgbMask covers only the colour-channel bits, so comparisons ignore any other bits of a
    // pixel. For 5-6-5 it is 0xF800 | 0x7E0 | 0x1F = 0xFFFF.
    rgbMask = ((0xFF0000u >> redRgbShift) << redShift) | ((0xFF00u >> greenRgbShift) << greenShift) |
              ((0xFFu >> blueRgbShift) << blueShift);
    depth = f.bits;
    rect = {0, 0, store->width(), store->height()};
    // This rounds up to whole 32-pixel words, so a width of 33 needs 2 words per row.
    maskPitch = (store->width() + 31) / 32;
    maskColour = 0;
    // Both constructors go through derive, so every Surface is registered with the family.
    surfaces().add(this);
}

Surface::~Surface() {
    // The surface leaves the family first, so its handle stops being accepted before its memory
    // goes.
    surfaces().remove(this);
    delete[] maskBits;
    delete store;
    tag = 0;
}

bool Surface::lock() {
    // lock only caches the store's bits and pitch and cannot fail; unlock has nothing to undo.
    lockedBits = store->bits();
    pitch = store->pitch();
    return true;
}

void Surface::unlock() {
}

uint32_t Surface::getPixel(int x, int y) const {
    // A read outside the surface gives the mask colour, so it counts as transparent.
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return nativeToRgb(maskColour);
    const uint8_t *p = lockedBits + static_cast<ptrdiff_t>(y) * pitch + x * (depth / 8);
    uint32_t v;
    switch (depth) {
    case 16:
        v = p[0] | static_cast<uint32_t>(p[1]) << 8;
        break;
    case 24:
        v = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        break;
    default:
        // Any depth other than 16 or 24 is read as 4 bytes; memcpy avoids an unaligned load.
        std::memcpy(&v, p, 4);
        break;
    }
    return nativeToRgb(v);
}

void Surface::setPixel(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    uint8_t *p = lockedBits + static_cast<ptrdiff_t>(y) * pitch + x * (depth / 8);
    uint32_t v = rgbToNative(rgb);
    // This copies the first depth/8 bytes of v. On a little-endian host these are the low bytes,
    // the ones getPixel reassembles.
    std::memcpy(p, &v, static_cast<size_t>(depth / 8));
}

void Surface::setMask(uint32_t rgb) {
    // Dropping the mask means the next updateMask allocates a fresh zeroed one and compares
    // against the new key.
    maskColour = rgbToNative(rgb);
    delete[] maskBits;
    maskBits = nullptr;
}

uint32_t *Surface::updateMask(const Rect &r) {
    if (!maskBits)
        maskBits = new uint32_t[static_cast<size_t>(maskPitch) * height()]();
    if (r.right <= r.left || r.bottom <= r.top || !lock())
        return maskBits;
    // Example: left 40, right 70 gives words 1 to 2, columns 32-95. Columns of those words outside
    // r are rescanned too.
    const int firstWord = r.left >> 5, endWord = (r.right + 31) >> 5;
    const uint32_t key = maskColour & rgbMask;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t *row = lockedBits + static_cast<ptrdiff_t>(y) * pitch;
        uint32_t *words = maskBits + static_cast<ptrdiff_t>(y) * maskPitch;
        for (int k = firstWord; k < endWord; ++k) {
            // Columns at or past the width are not pixels of the row: their bits stay 0.
            int end = k * 32 + 32 < width() ? 32 : width() - k * 32;
            uint32_t word = 0;
            for (int j = 0; j < end; ++j) {
                int x = k * 32 + j;
                uint32_t v;
                switch (depth) {
                case 16:
                    v = reinterpret_cast<const uint16_t *>(row)[x];
                    break;
                case 24:
                    v = row[3 * x] | static_cast<uint32_t>(row[3 * x + 1]) << 8 |
                        static_cast<uint32_t>(row[3 * x + 2]) << 16;
                    break;
                default:
                    v = reinterpret_cast<const uint32_t *>(row)[x];
                    break;
                }
                if ((v & rgbMask) != key)
                    word |= 0x80000000u >> j;
            }
            words[k] = word;
        }
    }
    unlock();
    return maskBits;
}
