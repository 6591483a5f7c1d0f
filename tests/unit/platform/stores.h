// Pixel stores for the rasteriser tests: made, read back pixel by pixel, and the pixels set in
// them.
#pragma once

#include "platform/graphics/pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace stores {

inline std::unique_ptr<pf::PixelStore> makeStore(int width, int height,
                                                 const pf::PixelFormat &format = pf::FORMAT_XRGB32) {
    std::unique_ptr<pf::PixelStore> store(*pf::PixelStore::create(width, height, format));
    EXPECT_NE(store, nullptr);
    return store;
}

inline pf::PixelRect whole(const pf::PixelStore &s) {
    return {0, 0, s.width(), s.height()};
}

inline uint32_t pixelAt(const pf::PixelStore &s, int x, int y) {
    const uint8_t *p = s.bits() + y * s.pitch() + x * (s.format().bits / 8);
    switch (s.format().bits) {
    case 16:
        return p[0] | p[1] << 8;
    case 24:
        return p[0] | p[1] << 8 | p[2] << 16;
    default:
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

// The set pixels of a store, as (x, y) pairs.
inline std::set<std::pair<int, int>> setPixels(const pf::PixelStore &s) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (pixelAt(s, x, y) != 0)
                out.insert({x, y});
    return out;
}

} // namespace stores
