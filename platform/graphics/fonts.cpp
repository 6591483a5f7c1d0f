// Fonts through fontconfig (finding a file for a face name) and FreeType (scaling and rendering
// outlines to one-bit bitmaps), and clipped Bresenham lines.
#include "fonts.h"

#include "../files/files.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pf {
namespace {

// Heights beyond this are taken as this: one glyph bitmap stays within a few megabytes.
constexpr int MAX_HEIGHT = 4096;
constexpr int DEFAULT_HEIGHT = 16;
// Glyph bitmaps up to this many bytes stay rendered for the face's lifetime; larger ones are
// rendered again on each use.
constexpr size_t CACHED_BITMAP_BYTES = 32768;
// Synthetic italic: x += y * 0.2126 (16.16 fixed point), the slant usual for oblique faces.
constexpr FT_Fixed OBLIQUE_SHEAR = 0x0366A;

// Code points of bytes 0x80-0x9F in the Western Windows code page; the five bytes it leaves
// unassigned keep their own value. Every other byte is its own code point.
constexpr uint16_t CP1252_HIGH_CONTROL[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t codePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? CP1252_HIGH_CONTROL[byte - 0x80] : byte;
}

// The classic Windows faces and the installed faces with the same metrics.
struct Alias {
    const char *name;
    const char *family;
};
// The font a game folder carries, beside its executable.
const char *const CARRIED_FONT = "lib/font.ttf";

constexpr Alias CLASSIC_FACES[] = {
    {"courier", "Liberation Mono"},          {"courier new", "Liberation Mono"}, {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
};

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The process's one FreeType instance, made on first use and kept until exit.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            l = nullptr;
        return l;
    }();
    return lib;
}

struct FontFile {
    std::string path;
    int index = 0;
};

bool hasFamily(FcPattern *p, const char *family) {
    FcChar8 *value;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8 *>(family)) == 0)
            return true;
    return false;
}

// The file fontconfig's matching gives for a family and style. With `exactFamily`, only a face of
// that family counts (not a substitute).
bool matchFile(const std::string &family, bool bold, bool italic, bool exactFamily, FontFile &out) {
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    bool found = false;
    FcChar8 *file;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        (!exactFamily || hasFamily(match, family.c_str()))) {
        out.path = reinterpret_cast<const char *>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &out.index) != FcResultMatch)
            out.index = 0;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

// Every scalable face fontconfig knows, for when nothing better opens.
std::vector<FontFile> allScalableFiles() {
    std::vector<FontFile> files;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_SCALABLE, nullptr);
    FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8 *file;
            FcBool scalable;
            int index;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable))
                continue;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            files.push_back({reinterpret_cast<const char *>(file), index});
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return files;
}

int roundToInt(double v) {
    return static_cast<int>(std::lround(v));
}

// A glyph rendered one bit a pixel, rows from the top, most significant bit leftmost.
struct Glyph {
    bool ready = false;
    bool cached = false; // the bitmap is kept (not rendered again on each use)
    int advance = 0;     // whole pixels
    int left = 0, top = 0;
    int width = 0, rows = 0, pitch = 0;
    std::vector<uint8_t> bits;
};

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

// The set bits of columns [c0, c1) and rows [r0, r1) of a glyph become `value`, its top-left
// corner at (gx, gy); the corner may lie outside the store, the given part lies inside.
template <int BYTES>
void blitMono(const Glyph &g, uint8_t *store, int pitch, int64_t gx, int64_t gy, int c0, int c1, int r0, int r1,
              uint32_t value) {
    for (int r = r0; r < r1; ++r) {
        const uint8_t *src = g.bits.data() + static_cast<size_t>(r) * g.pitch;
        uint8_t *dst = store + static_cast<ptrdiff_t>(gy + r) * pitch + static_cast<ptrdiff_t>(gx + c0) * BYTES;
        for (int c = c0; c < c1; ++c, dst += BYTES)
            if (src[c >> 3] & (0x80 >> (c & 7)))
                storePixel<BYTES>(dst, value);
    }
}

PixelRect insideStore(const PixelStore &store, const PixelRect &clip) {
    return {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, store.width()),
            std::min(clip.bottom, store.height())};
}

class FreeTypeFace final : public FontFace {
public:
    FreeTypeFace(FT_Face face, int height, bool bold, bool italic, bool underline) : face(face), underlined(underline) {
        oblique = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
        configure(height, bold && !(face->style_flags & FT_STYLE_FLAG_BOLD));
    }
    ~FreeTypeFace() override {
        FT_Done_Face(face);
    }
    bool usable() const {
        return sized;
    }

    const FontMetrics &metrics() const override {
        return fontMetrics;
    }

    void measure(std::string_view text, int &width, int &height) const override {
        int64_t w = 0;
        for (unsigned char c : text)
            w += known(c).advance;
        width = static_cast<int>(std::min<int64_t>(w, INT32_MAX));
        height = fontMetrics.height;
    }

    void draw(PixelStore &store, int x, int y, const PixelRect &clip, std::string_view text,
              uint32_t value) const override {
        const PixelRect area = insideStore(store, clip);
        if (area.width() <= 0 || area.height() <= 0)
            return;
        const int64_t baseline = static_cast<int64_t>(y) + fontMetrics.ascent;
        int64_t pen = x;
        for (unsigned char c : text) {
            const Glyph &g = glyph(c);
            const int64_t gx = pen + g.left, gy = baseline - g.top;
            pen += g.advance;
            const int c0 = static_cast<int>(std::clamp<int64_t>(area.left - gx, 0, g.width));
            const int c1 = static_cast<int>(std::clamp<int64_t>(area.right - gx, 0, g.width));
            const int r0 = static_cast<int>(std::clamp<int64_t>(area.top - gy, 0, g.rows));
            const int r1 = static_cast<int>(std::clamp<int64_t>(area.bottom - gy, 0, g.rows));
            if (c0 >= c1 || r0 >= r1)
                continue;
            switch (store.format().bits) {
            case 32:
                blitMono<4>(g, store.bits(), store.pitch(), gx, gy, c0, c1, r0, r1, value);
                break;
            case 16:
                blitMono<2>(g, store.bits(), store.pitch(), gx, gy, c0, c1, r0, r1, value);
                break;
            case 24:
                blitMono<3>(g, store.bits(), store.pitch(), gx, gy, c0, c1, r0, r1, value);
                break;
            }
        }
        if (underlined && pen > x) {
            const int64_t top = baseline + underlineOffset;
            PixelRect line{static_cast<int>(std::clamp<int64_t>(x, area.left, area.right)),
                           static_cast<int>(std::clamp<int64_t>(top, area.top, area.bottom)),
                           static_cast<int>(std::clamp<int64_t>(pen, area.left, area.right)),
                           static_cast<int>(std::clamp<int64_t>(top + underlineThickness, area.top, area.bottom))};
            if (line.width() > 0 && line.height() > 0)
                store.fill(line, value);
        }
    }

private:
    // Scales the face for the asked height and works out the metrics.
    void configure(int height, bool syntheticBold) {
        int64_t h = height == 0 ? DEFAULT_HEIGHT : height;
        h = std::clamp<int64_t>(h, -MAX_HEIGHT, MAX_HEIGHT);
        const double unitsPerEm = face->units_per_EM;

        // The cell: the Windows ascent and descent of the OS/2 table, else the horizontal header's,
        // else what FreeType gives for faces without either.
        double ascentUnits = 0, descentUnits = 0;
        const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        } else if (const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
                   hhea && hhea->Ascender - hhea->Descender > 0) {
            ascentUnits = hhea->Ascender;
            descentUnits = -hhea->Descender;
        } else {
            ascentUnits = face->ascender;
            descentUnits = -face->descender;
        }
        if (unitsPerEm <= 0 || ascentUnits + descentUnits <= 0)
            return;

        // Pixels per font unit: a positive height is the cell, a negative one the em.
        const double scale = h > 0 ? h / (ascentUnits + descentUnits) : -h / unitsPerEm;
        FT_F26Dot6 emSize = std::max<FT_F26Dot6>(1, std::llround(scale * unitsPerEm * 64));
        // TrueType faces that ask for whole-pixel ems are hinted at the rounded em whatever size
        // is set; setting that size makes FreeType's scale agree with the hinted glyphs.
        const auto *head = static_cast<const TT_Header *>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        const char *format = FT_Get_Font_Format(face);
        if (head && (head->Flags & 8) && format && std::strcmp(format, "TrueType") == 0)
            emSize = std::max<FT_F26Dot6>(64, (emSize + 32) & ~63);
        if (FT_Set_Char_Size(face, 0, emSize, 72, 72) != 0)
            return;
        sized = true;

        fontMetrics.ascent = roundToInt(ascentUnits * scale);
        fontMetrics.height = h > 0 ? static_cast<int>(h) : fontMetrics.ascent + roundToInt(descentUnits * scale);
        // The widest advance at the scale the glyphs are hinted at, so that it agrees with the
        // advances of monospaced faces.
        const FT_Pos maxAdvance = FT_MulFix(face->max_advance_width, face->size->metrics.x_scale);
        if (syntheticBold) {
            // Made bold by widening each glyph to the right by about a 24th of the em, at least a
            // pixel; the advance grows by as much.
            boldStrength = std::max<FT_Pos>(64, (face->size->metrics.x_ppem * 64 / 24 + 32) & ~63);
        }
        fontMetrics.maxCharWidth = static_cast<int>((maxAdvance + 32) >> 6) + static_cast<int>(boldStrength >> 6);

        // The underline: centred on the face's underline position, at least a pixel thick, kept
        // inside the cell.
        underlineThickness = std::max(1, roundToInt(face->underline_thickness * scale));
        int centre = face->underline_position != 0 ? -roundToInt(face->underline_position * scale)
                                                   : (fontMetrics.height - fontMetrics.ascent) / 2;
        underlineOffset = centre - underlineThickness / 2;
        underlineOffset = std::min(underlineOffset, fontMetrics.height - fontMetrics.ascent - underlineThickness);
        underlineOffset = std::max(underlineOffset, 1 - fontMetrics.ascent);
    }

    // The glyph of a byte, its advance always kept, its bitmap when small enough.
    const Glyph &known(unsigned char byte) const {
        Glyph &g = glyphs[byte];
        if (!g.ready) {
            render(byte, g);
            if (!g.cached)
                std::vector<uint8_t>().swap(g.bits);
        }
        return g;
    }
    // The glyph with its bitmap; a large one is rendered afresh, valid until the next call.
    const Glyph &glyph(unsigned char byte) const {
        const Glyph &g = known(byte);
        if (g.cached)
            return g;
        render(byte, large);
        return large;
    }

    void render(unsigned char byte, Glyph &g) const {
        g = Glyph{};
        g.ready = true;
        g.cached = true;
        uint32_t cp = codePoint(byte);
        FT_UInt index = FT_Get_Char_Index(face, cp);
        if (index == 0 && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
            index = FT_Get_Char_Index(face, 0xF000 | byte);
        if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0)
            return;
        FT_GlyphSlot slot = face->glyph;
        FT_Pos advance = slot->advance.x;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (oblique) {
                FT_Matrix shear{0x10000, OBLIQUE_SHEAR, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
            if (boldStrength > 0) {
                // Widening grows the outline by half the strength on each side: move it right by
                // that half so its left edge stays.
                FT_Outline_EmboldenXY(&slot->outline, boldStrength, 0);
                FT_Outline_Translate(&slot->outline, boldStrength / 2, 0);
                advance += boldStrength;
            }
        }
        g.advance = static_cast<int>((advance + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
            return;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.width == 0 || bm.rows == 0 || !bm.buffer)
            return;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.pitch = (g.width + 7) / 8;
        g.bits.assign(static_cast<size_t>(g.pitch) * g.rows, 0);
        for (int r = 0; r < g.rows; ++r) {
            // A negative pitch means the rows run from the bottom up.
            const uint8_t *src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch
                                               : bm.buffer - static_cast<ptrdiff_t>(g.rows - 1 - r) * bm.pitch;
            uint8_t *dst = g.bits.data() + static_cast<size_t>(r) * g.pitch;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                std::memcpy(dst, src, static_cast<size_t>(g.pitch));
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (int c = 0; c < g.width; ++c)
                    if (src[c] >= 128)
                        dst[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
            }
        }
        g.cached = g.bits.size() <= CACHED_BITMAP_BYTES;
    }

    FT_Face face;
    bool underlined;
    bool sized = false;
    bool oblique = false;
    FT_Pos boldStrength = 0; // 26.6, a whole number of pixels
    int underlineOffset = 0; // from the baseline to the underline's top row
    int underlineThickness = 1;
    FontMetrics fontMetrics{0, 0, 0};
    mutable std::array<Glyph, 256> glyphs;
    mutable Glyph large;
};

std::unique_ptr<FreeTypeFace> openFile(const FontFile &file, int height, bool bold, bool italic, bool underline) {
    FT_Library lib = library();
    if (!lib)
        return nullptr;
    FT_Face face;
    if (FT_New_Face(lib, file.path.c_str(), file.index, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto result = std::make_unique<FreeTypeFace>(face, height, bold, italic, underline);
    if (!result->usable())
        return nullptr;
    return result;
}

// Lines are drawn one step along the major axis at a time; step i moves the minor coordinate by
// k(i) = round(i * minor / major), halves rounding away from the start. The clipped range of steps
// is found from this closed form, so a clipped line has exactly the pixels the whole line would
// have inside the clip.
struct LineSteps {
    uint64_t major, minor; // lengths along the two axes, major >= minor, major > 0

    // k(i) = floor((2 i minor + major) / (2 major)), without overflow for lengths below 2^32.
    uint64_t offset(uint64_t i) const {
        uint64_t product = i * minor;
        uint64_t q = product / major, r = product % major;
        return q + (2 * r >= major ? 1 : 0);
    }
    // The first step in [0, n) whose offset is at least `k` (n if none).
    uint64_t firstReaching(uint64_t k, uint64_t n) const {
        uint64_t lo = 0, hi = n;
        while (lo < hi) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (offset(mid) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
};

// The offsets [kLow, kHigh] (distances from `start` in direction `dir`) that land in [low, high);
// false when none is ahead of the start.
bool offsetsInside(int64_t start, int dir, int64_t low, int64_t high, uint64_t &kLow, uint64_t &kHigh) {
    int64_t a = dir > 0 ? low - start : start - (high - 1);
    int64_t b = dir > 0 ? high - 1 - start : start - low;
    if (b < 0 || a > b)
        return false;
    kLow = static_cast<uint64_t>(std::max<int64_t>(a, 0));
    kHigh = static_cast<uint64_t>(b);
    return true;
}

} // namespace

std::unique_ptr<FontFace> FontFace::open(std::string_view name, int height, bool bold, bool italic, bool underline) {
    const std::string requested(name);
    const std::string lower = lowerCase(name);
    FontFile file;
    for (const Alias &alias : CLASSIC_FACES) {
        if (lower == alias.name && matchFile(alias.family, bold, italic, true, file)) {
            if (auto face = openFile(file, height, bold, italic, underline))
                return face;
            break;
        }
    }
    if (matchFile(requested, bold, italic, false, file))
        if (auto face = openFile(file, height, bold, italic, underline))
            return face;
    if (matchFile("DejaVu Sans", bold, italic, false, file))
        if (auto face = openFile(file, height, bold, italic, underline))
            return face;
    // Where fontconfig matches nothing (a system without fonts, or without their configuration),
    // the font a game folder carries beside its soundfont stands in for every face.
    const std::string carried = besideExecutable(CARRIED_FONT);
    if (!carried.empty())
        if (auto face = openFile({carried, 0}, height, bold, italic, underline))
            return face;
    for (const FontFile &any : allScalableFiles())
        if (auto face = openFile(any, height, bold, italic, underline))
            return face;
    return nullptr;
}

void drawLine(PixelStore &store, int x1, int y1, int x2, int y2, const PixelRect &clip, uint32_t value) {
    const PixelRect area = insideStore(store, clip);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    const uint64_t adx = static_cast<uint64_t>(dx < 0 ? -dx : dx), ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const LineSteps steps{xMajor ? adx : ady, xMajor ? ady : adx};
    const uint64_t n = steps.major; // the end point is not drawn
    if (n == 0)
        return;

    // Steps whose major coordinate is inside: it moves by one each step.
    const int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    const int majorDir = xMajor ? sx : sy, minorDir = xMajor ? sy : sx;
    uint64_t kLow, kHigh;
    if (!offsetsInside(majorStart, majorDir, xMajor ? area.left : area.top, xMajor ? area.right : area.bottom, kLow,
                       kHigh))
        return;
    uint64_t first = kLow, last = std::min(kHigh + 1, n);
    // ...and whose minor coordinate is inside: its offset never decreases along the line.
    if (!offsetsInside(minorStart, minorDir, xMajor ? area.top : area.left, xMajor ? area.bottom : area.right, kLow,
                       kHigh))
        return;
    first = std::max(first, steps.firstReaching(kLow, n));
    last = std::min(last, steps.firstReaching(kHigh + 1, n));
    if (first >= last)
        return;

    // Walk the clipped steps incrementally: `rem` is (2 i minor + major) mod (2 major), and the
    // minor coordinate moves whenever it wraps.
    const int bytes = store.format().bits / 8;
    const uint64_t twoMajor = 2 * steps.major, twoMinor = 2 * steps.minor;
    const uint64_t k = steps.offset(first);
    uint64_t rem = (2 * ((first * steps.minor) % steps.major) + steps.major) % twoMajor;
    const int64_t x = x1 + sx * static_cast<int64_t>(xMajor ? first : k);
    const int64_t y = y1 + sy * static_cast<int64_t>(xMajor ? k : first);
    const ptrdiff_t xStep = sx * bytes, yStep = sy * static_cast<ptrdiff_t>(store.pitch());
    const ptrdiff_t majorStep = xMajor ? xStep : yStep, minorStep = xMajor ? yStep : xStep;
    uint8_t *const bits = store.bits();
    ptrdiff_t at = static_cast<ptrdiff_t>(y) * store.pitch() + static_cast<ptrdiff_t>(x) * bytes;
    auto walk = [&](auto put) {
        for (uint64_t i = first; i < last; ++i) {
            put(bits + at);
            at += majorStep;
            rem += twoMinor;
            if (rem >= twoMajor) {
                rem -= twoMajor;
                at += minorStep;
            }
        }
    };
    switch (bytes) {
    case 4:
        walk([value](uint8_t *q) { storePixel<4>(q, value); });
        break;
    case 2:
        walk([value](uint8_t *q) { storePixel<2>(q, value); });
        break;
    case 3:
        walk([value](uint8_t *q) { storePixel<3>(q, value); });
        break;
    }
}

} // namespace pf
