// The text and line rasteriser: faces found by name with the classic cell metrics, text drawn in
// exactly one pixel value and clipped, and Bresenham lines clipped without changing their pixels.
#include "platform/graphics/fonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using pf::FontFace;
using pf::PixelFormat;
using pf::PixelRect;
using pf::PixelStore;

std::unique_ptr<PixelStore> makeStore(int width, int height, const PixelFormat &format = pf::FORMAT_XRGB32) {
    int32_t error;
    std::unique_ptr<PixelStore> store(PixelStore::create(width, height, format, error));
    EXPECT_NE(store, nullptr);
    return store;
}

PixelRect whole(const PixelStore &s) {
    return {0, 0, s.width(), s.height()};
}

uint32_t pixelAt(const PixelStore &s, int x, int y) {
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
std::set<std::pair<int, int>> setPixels(const PixelStore &s) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (pixelAt(s, x, y) != 0)
                out.insert({x, y});
    return out;
}

int widthOf(const FontFace &face, std::string_view text) {
    int w, h;
    face.measure(text, w, h);
    return w;
}

std::unique_ptr<FontFace> openFace(std::string_view name, int height, bool bold = false, bool italic = false,
                                   bool underline = false) {
    auto face = FontFace::open(name, height, bold, italic, underline);
    EXPECT_NE(face, nullptr) << name;
    return face;
}

// The pixels `text` sets when drawn at (x, y) into a fresh 32-bit store.
std::set<std::pair<int, int>> drawn(const FontFace &face, std::string_view text, int x = 4, int y = 4, int width = 200,
                                    int height = 100) {
    auto store = makeStore(width, height);
    face.draw(*store, x, y, whole(*store), text, 0xFFFFFF);
    return setPixels(*store);
}

// The classic names resolve to the metric-compatible faces whatever their case: the same metrics,
// widths and pixels as asking for those faces by their own name.
TEST(FontFace, ClassicNamesResolveToTheirMetricCompatibleFaces) {
    const struct {
        const char *name, *family;
    } cases[] = {
        {"courier", "Liberation Mono"},          {"Courier New", "Liberation Mono"}, {"ARIAL", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
    };
    for (const auto &c : cases) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bold ? " bold" : ""));
            auto classic = openFace(c.name, 16, bold), own = openFace(c.family, 16, bold);
            EXPECT_EQ(classic->metrics().ascent, own->metrics().ascent);
            EXPECT_EQ(classic->metrics().maxCharWidth, own->metrics().maxCharWidth);
            EXPECT_EQ(widthOf(*classic, "Hello, World"), widthOf(*own, "Hello, World"));
            EXPECT_EQ(drawn(*classic, "Hello, World"), drawn(*own, "Hello, World"));
        }
    }
    // ...and they are three different faces.
    auto mono = openFace("courier", 16), sans = openFace("arial", 16), serif = openFace("times new roman", 16);
    EXPECT_NE(drawn(*mono, "Hello"), drawn(*sans, "Hello"));
    EXPECT_NE(drawn(*sans, "Hello"), drawn(*serif, "Hello"));
}

// A positive height is the cell height exactly, 0 means 16, a negative one is the em, which leaves
// a taller cell; the baseline lies inside the cell.
TEST(FontFace, HeightsFollowTheCellConvention) {
    const struct {
        const char *name;
        int asked, height;
    } cases[] = {
        {"courier", 16, 16},         {"courier", 12, 12},         {"arial", 12, 12},  {"arial", 16, 16},
        {"times new roman", 12, 12}, {"times new roman", 16, 16}, {"courier", 0, 16}, {"arial", 33, 33},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.asked));
        auto face = openFace(c.name, c.asked);
        EXPECT_EQ(face->metrics().height, c.height);
        EXPECT_GT(face->metrics().ascent, c.height / 2);
        EXPECT_LT(face->metrics().ascent, c.height);
        int w, h;
        face->measure("Hello", w, h);
        EXPECT_EQ(h, c.height);
    }
    for (const char *name : {"courier", "arial", "times new roman"}) {
        SCOPED_TRACE(name);
        auto em = openFace(name, -16), cell = openFace(name, 16);
        EXPECT_GT(em->metrics().height, 16);
        EXPECT_GT(widthOf(*em, "Hello"), widthOf(*cell, "Hello"));
    }
}

TEST(FontFace, MonospacedFaceAdvancesByItsWidestCharacter) {
    for (int height : {12, 16, 24}) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(std::to_string(height) + (bold ? " bold" : ""));
            auto mono = openFace("courier", height, bold);
            int cell = mono->metrics().maxCharWidth;
            EXPECT_GT(cell, 0);
            EXPECT_EQ(widthOf(*mono, "iii"), 3 * cell);
            EXPECT_EQ(widthOf(*mono, "WWW"), 3 * cell);
            EXPECT_EQ(widthOf(*mono, "Hello\x80"), 6 * cell);
        }
    }
    auto sans = openFace("arial", 16);
    EXPECT_LT(widthOf(*sans, "iii"), widthOf(*sans, "WWW"));
    EXPECT_LE(widthOf(*sans, "W"), sans->metrics().maxCharWidth);
}

TEST(FontFace, WidthIsTheSumOfTheCharactersWidths) {
    auto face = openFace("times new roman", 16);
    int w = -1, h = -1;
    face->measure("", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(widthOf(*face, "Hello"),
              widthOf(*face, "H") + widthOf(*face, "e") + 2 * widthOf(*face, "l") + widthOf(*face, "o"));
    EXPECT_EQ(widthOf(*face, "AV"), widthOf(*face, "A") + widthOf(*face, "V")); // no kerning
    EXPECT_TRUE(drawn(*face, "").empty());
}

TEST(FontFace, UnknownNamesGetASubstitute) {
    for (const char *name : {"No Such Face At All", "", "dejavu sans"}) {
        auto face = FontFace::open(name, 16, false, false, false);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_EQ(face->metrics().height, 16);
        EXPECT_FALSE(drawn(*face, "Hello").empty());
    }
}

// Glyphs are drawn without anti-aliasing: every pixel is the background or exactly the value, in
// every pixel size; 24-bit pixels take the value's three low bytes, low byte first.
TEST(FontDraw, PixelsAreTheBackgroundOrExactlyTheValue) {
    const struct {
        PixelFormat format;
        uint32_t value;
    } cases[] = {{pf::FORMAT_RGB565, 0xA5C3}, {pf::FORMAT_RGB24, 0x12A5C3}, {pf::FORMAT_XRGB32, 0x0012A5C3}};
    for (const auto &c : cases) {
        for (const char *name : {"courier", "arial", "times new roman"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.format.bits));
            auto face = openFace(name, 24, false, true);
            auto store = makeStore(300, 40, c.format);
            face->draw(*store, 2, 2, whole(*store), "Quick brown fox \x80\xE9\xFF", c.value);
            int set = 0;
            for (int y = 0; y < store->height(); ++y)
                for (int x = 0; x < store->width(); ++x) {
                    uint32_t v = pixelAt(*store, x, y);
                    ASSERT_TRUE(v == 0 || v == c.value) << x << "," << y << " " << v;
                    set += v != 0;
                }
            EXPECT_GT(set, 100);
        }
    }
}

// Glyphs stand on the baseline ascent pixels below the top, and letters, descenders included,
// stay inside the cell (accents on capitals may reach a row above it, as the em is hinted at whole
// pixels).
TEST(FontDraw, TextSitsInItsCell) {
    for (const char *name : {"courier", "arial", "times new roman"}) {
        for (int height : {12, 16, 30}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(height));
            auto face = openFace(name, height);
            const int x = 7, y = 5;
            auto flat = drawn(*face, "HIE", x, y);
            ASSERT_FALSE(flat.empty());
            int lowest = -1, left = 1000, right = -1;
            for (auto [px, py] : flat) {
                lowest = std::max(lowest, py);
                left = std::min(left, px);
                right = std::max(right, px);
            }
            EXPECT_EQ(lowest, y + face->metrics().ascent - 1);
            EXPECT_GE(left, x);
            EXPECT_LT(right, x + widthOf(*face, "HIE"));
            for (auto [px, py] : drawn(*face, "Hgjpqy|", x, y)) {
                EXPECT_GE(py, y);
                EXPECT_LT(py, y + face->metrics().height);
            }
        }
    }
}

// Clipping leaves out what lies outside the clip and nothing else: inside it the pixels are those
// of the unclipped text.
TEST(FontDraw, ClipKeepsExactlyThePixelsInside) {
    auto face = openFace("arial", 20, true);
    const std::string text = "Clipped text, \x80 and \x99";
    auto full = drawn(*face, text, 3, 3, 200, 40);
    const PixelRect clips[] = {{0, 0, 200, 40},  {10, 8, 60, 17},  {0, 0, 5, 40},      {50, 0, 51, 40},
                               {0, 12, 200, 13}, {30, 30, 30, 40}, {199, 39, 200, 40}, {20, 5, 10, 3}};
    for (const PixelRect &clip : clips) {
        SCOPED_TRACE(std::to_string(clip.left) + "," + std::to_string(clip.top) + "," + std::to_string(clip.right) +
                     "," + std::to_string(clip.bottom));
        auto store = makeStore(200, 40);
        face->draw(*store, 3, 3, clip, text, 0xFFFFFF);
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : full)
            if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
                expected.insert({x, y});
        EXPECT_EQ(setPixels(*store), expected);
    }
}

// Text that starts left of or above the store shows its part inside; text anywhere at all draws
// nothing outside the clip and does not fault.
TEST(FontDraw, TextPartlyOrFarOutside) {
    auto face = openFace("courier", 16, false, false, true);
    const std::string text = "Partly outside";
    auto reference = drawn(*face, text, 30, 20, 200, 60);
    const struct { int x, y; } shifts[] = {{-5, 20}, {-60, 20}, {30, -7}, {-9, -11}};
    for (auto s : shifts) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : reference)
            if (x - 30 + s.x >= 0 && y - 20 + s.y >= 0)
                expected.insert({x - 30 + s.x, y - 20 + s.y});
        EXPECT_EQ(drawn(*face, text, s.x, s.y, 200, 60), expected);
    }
    const struct {
        int x, y;
    } far[] = {{-1000000, 0},      {1000000, 0}, {0, -1000000},    {0, 1000000},     {INT_MIN, INT_MIN},
               {INT_MAX, INT_MAX}, {INT_MIN, 5}, {INT_MAX - 3, 5}, {5, INT_MAX - 3}, {-(16 * 8) + 3, 2}};
    auto store = makeStore(64, 32);
    for (auto p : far)
        face->draw(*store, p.x, p.y, {8, 4, 40, 20}, std::string(16, 'W'), 0xFFFFFF);
    for (auto [x, y] : setPixels(*store)) {
        EXPECT_TRUE(x >= 8 && x < 40 && y >= 4 && y < 20) << x << "," << y;
    }
}

// Bytes are Windows-1252: 0x80-0x9F are the code page's characters (euro, trade mark, ...), each
// its own glyph, not the control codes of the same value.
TEST(FontDraw, HighBytesAreWindows1252Characters) {
    auto face = openFace("arial", 16);
    const char *bytes[] = {"\x80", "\x8A", "\x93", "\x99", "\x9F", "\xE9"};
    std::vector<std::set<std::pair<int, int>>> glyphs;
    for (const char *b : bytes) {
        glyphs.push_back(drawn(*face, b));
        EXPECT_FALSE(glyphs.back().empty()) << std::hex << (static_cast<unsigned char>(*b) + 0);
        EXPECT_GT(widthOf(*face, b), 0);
    }
    for (size_t i = 0; i < glyphs.size(); ++i)
        for (size_t j = i + 1; j < glyphs.size(); ++j)
            EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
    // S with caron (0x8A) and Y with diaeresis (0x9F) are their letters with a mark above.
    EXPECT_EQ(widthOf(*face, "\x8A"), widthOf(*face, "S"));
    EXPECT_EQ(widthOf(*face, "\x9F"), widthOf(*face, "Y"));
}

// Bold and italic change the glyphs; underline adds full rows under the text across its width,
// inside the cell, and leaves the glyphs as they were.
TEST(FontDraw, StylesChangeTheGlyphsAndUnderlineSpansTheText) {
    for (const char *name : {"courier", "arial", "times new roman"}) {
        SCOPED_TRACE(name);
        auto plain = openFace(name, 18), bold = openFace(name, 18, true), italic = openFace(name, 18, false, true),
             underlined = openFace(name, 18, false, false, true);
        auto p = drawn(*plain, "Hello"), b = drawn(*bold, "Hello");
        EXPECT_GT(b.size(), p.size());
        EXPECT_NE(drawn(*italic, "Hello"), p);
        auto u = drawn(*underlined, "Hello", 4, 4);
        for (auto px : p)
            EXPECT_EQ(u.count(px), 1u);
        const int w = widthOf(*plain, "Hello");
        std::set<int> rows;
        for (auto [x, y] : u)
            if (!p.count({x, y}))
                rows.insert(y);
        ASSERT_FALSE(rows.empty());
        for (int y : rows) {
            EXPECT_GE(y, 4 + plain->metrics().ascent);
            EXPECT_LT(y, 4 + plain->metrics().height);
            for (int x = 0; x < 200; ++x)
                EXPECT_EQ(u.count({x, y}), x >= 4 && x < 4 + w ? 1u : 0u) << x << "," << y;
        }
    }
}

using Pixels = std::set<std::pair<int, int>>;

Pixels lineOn(const PixelStore &base, int x1, int y1, int x2, int y2, const PixelRect &clip) {
    int32_t error;
    std::unique_ptr<PixelStore> store(PixelStore::create(base.width(), base.height(), base.format(), error));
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
