// The line rasteriser: Bresenham lines, the start point drawn and the end point not, clipped
// without changing their pixels.
#include "platform/graphics/lines.h"
#include "tests/unit/platform/stores.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

using pf::PixelFormat;
using pf::PixelRect;
using pf::PixelStore;
using namespace stores;

using Pixels = std::set<std::pair<int, int>>;

Pixels lineOn(const PixelStore &base, int x1, int y1, int x2, int y2, const PixelRect &clip) {
    std::unique_ptr<PixelStore> store(*PixelStore::create(base.width(), base.height(), base.format()));
    pf::drawLine(*store, x1, y1, x2, y2, clip, 0xFFFFFF);
    return setPixels(*store);
}

// The start point is drawn, the end point is not, one pixel per step along the longer axis.
TEST(Line, DrawsTheStartAndNotTheEnd) {
    const struct {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
        {5, 5, 5, 5, {}},
        {2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}}},
        {2, 4, 2, 1, {{2, 4}, {2, 3}, {2, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}}},
        {4, 4, 1, 1, {{4, 4}, {3, 3}, {2, 2}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {1, 4, 0, 0, {{1, 4}, {1, 3}, {0, 2}, {0, 1}}},
        {0, 7, 2, 0, {{0, 7}, {0, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {2, 1}}},
        {0, 0, 1, 0, {{0, 0}}},
    };
    auto base = makeStore(8, 8);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        EXPECT_EQ(lineOn(*base, c.x1, c.y1, c.x2, c.y2, whole(*base)), c.expected);
    }
}

// A clipped line has exactly the unclipped line's pixels inside the clip, for lines between all
// pairs of points of a grid that reaches out of the clip on every side.
TEST(Line, ClippingKeepsThePixelsOfTheWholeLine) {
    auto base = makeStore(60, 60);
    const PixelRect clips[] = {{20, 20, 40, 40}, {0, 25, 60, 26}, {31, 0, 32, 60}, {5, 10, 50, 30}};
    const int coords[] = {0, 7, 20, 29, 39, 40, 59};
    for (const PixelRect &clip : clips)
        for (int x1 : coords)
            for (int y1 : coords)
                for (int x2 : {0, 13, 30, 47, 59})
                    for (int y2 : {2, 21, 30, 44, 58}) {
                        Pixels expected;
                        for (auto [x, y] : lineOn(*base, x1, y1, x2, y2, whole(*base)))
                            if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
                                expected.insert({x, y});
                        ASSERT_EQ(lineOn(*base, x1, y1, x2, y2, clip), expected)
                            << x1 << "," << y1 << " -> " << x2 << "," << y2 << " in " << clip.left << "," << clip.top
                            << "," << clip.right << "," << clip.bottom;
                    }
}

// Lines reaching far outside the clip draw only inside it, and only the pixels of the line.
TEST(Line, FarEndpointsStayInsideTheClip) {
    auto base = makeStore(64, 64);
    const PixelRect clip{10, 0, 50, 40};
    const auto row = [&](int y) {
        Pixels p;
        for (int x = clip.left; x < clip.right; ++x)
            p.insert({x, y});
        return p;
    };
    const auto column = [&](int x) {
        Pixels p;
        for (int y = clip.top; y < clip.bottom; ++y)
            p.insert({x, y});
        return p;
    };
    Pixels diagonal;
    for (int t = 10; t < 40; ++t)
        diagonal.insert({t, t});
    const struct {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {-1000000, -5, 1000000, 5, row(0)},
        {1000000, 5, -1000000, -5, row(0)},
        {INT_MIN, 7, INT_MAX, 7, row(7)},
        {INT_MAX, 39, INT_MIN, 39, row(39)},
        {12, -1000000, 12, 1000000, column(12)},
        {49, INT_MAX, 49, INT_MIN, column(49)},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, diagonal},
        {-1000000, 1000000, 1000000, -1000000, {}}, // passes the clip's corner at (0, 0), outside it
        {-1000000, 41, 1000000, 40, {}},
        {INT_MIN, INT_MIN, INT_MIN, INT_MAX, {}},
        {5, 5, 1000000, 5, row(5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        EXPECT_EQ(lineOn(*base, c.x1, c.y1, c.x2, c.y2, clip), c.expected);
    }
    // Steep and shallow lines from far away touch only the clip.
    auto store = makeStore(64, 64);
    for (int i = 0; i < 64; ++i)
        pf::drawLine(*store, -1000000 + i * 7919, INT_MIN / (i + 1), 1000000 - i * 104729, INT_MAX / (64 - i) - i, clip,
                     0xFFFFFF);
    for (auto [x, y] : setPixels(*store))
        EXPECT_TRUE(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) << x << "," << y;
}

// Lines take the value exactly in every pixel size; 24-bit pixels leave their neighbours' bytes.
TEST(Line, WritesTheValueInEachPixelSize) {
    const struct {
        PixelFormat format;
        uint32_t value;
    } cases[] = {{pf::FORMAT_RGB565, 0xBEEF}, {pf::FORMAT_RGB24, 0xC0FFEE}, {pf::FORMAT_XRGB32, 0x00ABCDEF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.bits);
        auto store = makeStore(16, 16, c.format);
        pf::drawLine(*store, 1, 1, 15, 1, whole(*store), c.value);
        pf::drawLine(*store, 3, 14, 3, 2, whole(*store), c.value);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                bool on = (y == 1 && x >= 1 && x < 15) || (x == 3 && y > 2 && y <= 14);
                EXPECT_EQ(pixelAt(*store, x, y), on ? c.value : 0u) << x << "," << y;
            }
    }
}

} // namespace
