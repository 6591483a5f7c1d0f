// The text rasteriser: faces found by name with the classic cell metrics, text drawn in exactly one
// pixel value and clipped.
#include "platform/graphics/fonts.h"
#include "tests/unit/platform/stores.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using pf::FontFace;
using pf::PixelFormat;
using pf::PixelRect;
using pf::PixelStore;
using namespace stores;

int widthOf(const FontFace &face, std::string_view text) {
    int w, h;
    face.measure(text, w, h);
    return w;
}

// Whether the system has a face of `family` itself, not a substitute for it.
bool installed(const char *family) {
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    bool found = set && set->nfont > 0;
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The faces these tests measure: the ones "courier", "arial" and "times new roman" resolve to.
testing::AssertionResult classicFacesInstalled() {
    for (const char *family : {"Liberation Mono", "Liberation Sans", "Liberation Serif"})
        if (!installed(family))
            return testing::AssertionFailure()
                   << "the font \"" << family << "\" is not installed (Debian: fonts-liberation)";
    return testing::AssertionSuccess();
}

// A face that opened: where none does (no font at all), the test ends with a failure naming it.
std::unique_ptr<FontFace> openFace(std::string_view name, int height, bool bold = false, bool italic = false,
                                   bool underline = false) {
    auto face = FontFace::open(name, height, bold, italic, underline);
    if (!face)
        throw std::runtime_error("no font opens for \"" + std::string(name) + "\" at height " + std::to_string(height));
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
        ASSERT_NE(face, nullptr) << "no font opens for \"" << name << "\" (the system has none)";
        EXPECT_EQ(face->metrics().height, 16);
        EXPECT_FALSE(drawn(*face, "Hello").empty());
    }
}

// Glyphs are drawn without anti-aliasing: every pixel is the background or exactly the value, in
// every pixel size; 24-bit pixels take the value's three low bytes, low byte first.
TEST(FontDraw, PixelsAreTheBackgroundOrExactlyTheValue) {
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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
    ASSERT_TRUE(classicFacesInstalled());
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

} // namespace
