// Copies of pixel stores: keyed ones leave the key's pixels out, in 16, 24 and 32 bits, for whole
// stores and parts of them, and a source's opaque runs follow every change of its pixels and key;
// copies without a key change exactly their rectangle, whatever its width; runs of every length
// are copied alike with either width of moves.
#include "platform/graphics/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using pf::PixelFormat;
using pf::PixelRect;
using pf::PixelStore;

std::unique_ptr<PixelStore> makeStore(int width, int height, const PixelFormat &format) {
    std::unique_ptr<PixelStore> store(*PixelStore::create(width, height, format));
    EXPECT_NE(store, nullptr);
    return store;
}

uint32_t at(const PixelStore &s, int x, int y) {
    const uint8_t *p = s.bits() + y * s.pitch() + x * (s.format().bits / 8);
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(s.format().bits / 8));
    return v;
}

void set(const PixelStore &s, int x, int y, uint32_t v) {
    uint8_t *p = s.bits() + y * s.pitch() + x * (s.format().bits / 8);
    std::memcpy(p, &v, static_cast<size_t>(s.format().bits / 8));
}

// Every pixel of `to` after a keyed copy of `from` (same size, key 0) onto a store filled with 7.
std::vector<uint32_t> keyedResult(const PixelStore &from, const PixelRect &part) {
    auto to = makeStore(from.width(), from.height(), from.format());
    to->fill({0, 0, to->width(), to->height()}, 7);
    to->copy(part, from, part, true, 0);
    std::vector<uint32_t> out;
    for (int y = 0; y < to->height(); ++y)
        for (int x = 0; x < to->width(); ++x)
            out.push_back(at(*to, x, y));
    return out;
}

// The same worked out pixel by pixel.
std::vector<uint32_t> expected(const PixelStore &from, const PixelRect &part) {
    std::vector<uint32_t> out;
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x) {
            bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
            uint32_t v = at(from, x, y);
            out.push_back(inside && v != 0 ? v : 7);
        }
    return out;
}

class KeyedCopies : public testing::TestWithParam<PixelFormat> {};

TEST_P(KeyedCopies, LeaveOutTheKeyAndFollowChanges) {
    auto src = makeStore(37, 5, GetParam());
    // Runs of 8 pixels and gaps of 4, shifted from row to row, and the last column.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x)
            if ((x / 4 + y) % 3 != 0 || x == 36)
                set(*src, x, y, 0x100 + x + 64 * y);
    const std::vector<PixelRect> parts = {{0, 0, 37, 5}, {1, 1, 36, 4}, {5, 0, 6, 5}, {36, 2, 37, 3}};
    for (const PixelRect &part : parts)
        EXPECT_EQ(keyedResult(*src, part), expected(*src, part)) << part.left << "," << part.top;

    // Each way the source's pixels change shows in the next copy.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"fill", [&] { src->fill({2, 1, 9, 3}, 0x55); }},
        {"fill with the key", [&] { src->fill({0, 0, 4, 5}, 0); }},
        {"copy into it", [&] {
             auto other = makeStore(37, 5, GetParam());
             other->fill({0, 0, 37, 5}, 0x66);
             src->copy({20, 0, 30, 5}, *other, {0, 0, 10, 5}, false, 0);
         }},
        {"write through bits", [&] { set(*src, 3, 3, 0x77); }},
    };
    for (const auto &[what, change] : changes) {
        change();
        EXPECT_EQ(keyedResult(*src, parts[0]), expected(*src, parts[0])) << what;
    }

    // Another key: the runs are those of the new key.
    auto to = makeStore(37, 5, GetParam());
    to->fill({0, 0, 37, 5}, 7);
    to->copy({0, 0, 37, 5}, *src, {0, 0, 37, 5}, true, 0x55);
    EXPECT_EQ(at(*to, 5, 1), 7u);
    EXPECT_EQ(at(*to, 0, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pixels, KeyedCopies, testing::Values(pf::FORMAT_XRGB32, pf::FORMAT_RGB24, pf::FORMAT_RGB565),
                         [](const testing::TestParamInfo<PixelFormat> &info) { return "bits" + std::to_string(info.param.bits); });

// Copies without a key of every width from 1 to 70 pixels in each pixel size: short rows are
// copied in pieces chosen by their length in bytes, and exactly the rectangle's bytes change.
TEST(Pixels, CopiesOfEveryWidth) {
    for (const PixelFormat &format : {pf::FORMAT_RGB565, pf::FORMAT_RGB24, pf::FORMAT_XRGB32}) {
        const int bpp = format.bits / 8;
        auto src = makeStore(70, 2, format);
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 70 * bpp; ++i)
                src->bits()[y * src->pitch() + i] = static_cast<uint8_t>(1 + (i * 7 + y * 13) % 255);
        for (int w = 1; w <= 70; ++w) {
            auto to = makeStore(80, 4, format);
            to->copy({5, 1, 5 + w, 3}, *src, {0, 0, w, 2}, false, 0);
            for (int y = 0; y < 4; ++y)
                for (int i = 0; i < 80 * bpp; ++i) {
                    const bool inside = y >= 1 && y < 3 && i >= 5 * bpp && i < (5 + w) * bpp;
                    const uint8_t want = inside ? src->bits()[(y - 1) * src->pitch() + i - 5 * bpp] : 0;
                    ASSERT_EQ(to->bits()[y * to->pitch() + i], want) << format.bits << " bits, width " << w;
                }
        }
    }
}

// Scattered pixels (no runs worth keeping) are copied pixel by pixel, with the same result.
TEST(Pixels, ScatteredKeyedCopy) {
    for (const PixelFormat &format : {pf::FORMAT_RGB565, pf::FORMAT_RGB24, pf::FORMAT_XRGB32}) {
        auto src = makeStore(64, 8, format);
        for (int y = 0; y < 8; ++y)
            for (int x = (y & 1); x < 64; x += 2)
                set(*src, x, y, 0x1000 + x);
        EXPECT_EQ(keyedResult(*src, {0, 0, 64, 8}), expected(*src, {0, 0, 64, 8})) << format.bits << " bits";
    }
}

// Rows of one or two runs of every length from 1 to 80 pixels and some longer ones (up to 2800
// bytes), copied with and without the key onto another place, whole and cut at each edge through
// the runs, with 8-, 16- and (where the processor has them) 32-byte moves: the runs' pixels and
// nothing else change, exactly as copying pixel by pixel would have them.
TEST(Pixels, RunsOfEveryLengthCopiedWholeAndCut) {
    std::vector<int> lengths;
    for (int n = 1; n <= 80; ++n)
        lengths.push_back(n);
    for (int n : {100, 129, 200, 300, 513, 600, 700})
        lengths.push_back(n);
    const int width = 720, height = static_cast<int>(lengths.size());
    const std::vector<PixelRect> parts = {
        {0, 0, width, height}, {5, 0, width, height}, {0, 0, 61, height}, {0, 20, width, 83}, {4, 7, 9, 80}};
    for (const PixelFormat &format : {pf::FORMAT_RGB565, pf::FORMAT_RGB24, pf::FORMAT_XRGB32}) {
        auto src = makeStore(width, height, format);
        for (int y = 0; y < height; ++y) {
            const int left = 2 + y % 7, n = lengths[static_cast<size_t>(y)];
            for (int x = left; x < left + n; ++x)
                set(*src, x, y, 0x10203 + 0x10101 * static_cast<uint32_t>(x % 200));
            for (int x = left + n + 3; x < left + n + 4 + y % 5 && x < width; ++x)
                set(*src, x, y, 0x80);
        }
        for (pf::MoveSize size : {pf::MoveSize::Eight, pf::MoveSize::Sixteen, pf::MoveSize::ThirtyTwo}) {
            const int used = static_cast<int>(pf::useMoves(size));
            for (const PixelRect &part : parts) {
                for (bool keyed : {true, false}) {
                    // Onto a store of 7s, 3 pixels right and 1 down.
                    auto to = makeStore(width + 8, height + 2, format);
                    to->fill({0, 0, to->width(), to->height()}, 7);
                    to->copy({part.left + 3, part.top + 1, part.right + 3, part.bottom + 1}, *src, part, keyed, 0);
                    int wrong = 0, firstX = 0, firstY = 0;
                    for (int y = 0; y < to->height(); ++y)
                        for (int x = 0; x < to->width(); ++x) {
                            const int sx = x - 3, sy = y - 1;
                            const bool inside = sx >= part.left && sx < part.right && sy >= part.top && sy < part.bottom;
                            const uint32_t v = inside ? at(*src, sx, sy) : 0;
                            if (at(*to, x, y) != (inside && (!keyed || v != 0) ? v : 7) && !wrong++)
                                firstX = x, firstY = y;
                        }
                    EXPECT_EQ(wrong, 0) << format.bits << " bits, " << used << "-byte moves, "
                                        << (keyed ? "keyed" : "solid") << ", part " << part.left << "," << part.top
                                        << " to " << part.right << "," << part.bottom << ", first at " << firstX
                                        << "," << firstY;
                }
            }
        }
        pf::useMoves(pf::fastestMoveSize());
    }
}

} // namespace
