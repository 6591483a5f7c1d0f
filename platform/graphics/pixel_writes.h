// Single pixel values written straight into a store's bytes, and a clip held to the store: what
// the text and line rasterisers share.
#pragma once

#include "pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pf {

// Writes `value` into the pixel at `p`, a pixel of BYTES bytes (2, 3 or 4).
template <int BYTES>
inline void storePixel(uint8_t *p, uint32_t value) {
    if constexpr (BYTES == 4) {
        std::memcpy(p, &value, 4);
    } else if constexpr (BYTES == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
    }
}

// The part of `clip` that lies inside the store.
inline PixelRect insideStore(const PixelStore &store, const PixelRect &clip) {
    return {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, store.width()),
            std::min(clip.bottom, store.height())};
}

} // namespace pf
