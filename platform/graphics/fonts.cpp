// Fonts through FreeType (scaling and rendering outlines to one-bit bitmaps), their files found
// through fontconfig (font_files.h).
#include "fonts.h"

#include "font_files.h"
#include "pixel_writes.h"

#include "../files/files.h"
#include "../window/codepage.h"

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
        uint32_t cp = windows1252CodePoint(byte);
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

} // namespace

std::unique_ptr<FontFace> FontFace::open(std::string_view name, int height, bool bold, bool italic, bool underline) {
    const std::string requested(name);
    const std::string lower = lowerCase(name);
    FontFile file;
    for (const Alias &alias : CLASSIC_FACES) {
        if (lower == alias.name && findFontFile(alias.family, bold, italic, true, file)) {
            if (auto face = openFile(file, height, bold, italic, underline))
                return face;
            break;
        }
    }
    if (findFontFile(requested, bold, italic, false, file))
        if (auto face = openFile(file, height, bold, italic, underline))
            return face;
    if (findFontFile("DejaVu Sans", bold, italic, false, file))
        if (auto face = openFile(file, height, bold, italic, underline))
            return face;
    // Where fontconfig matches nothing (a system without fonts, or without their configuration),
    // the font a game folder carries beside its soundfont stands in for every face.
    const std::string carried = besideExecutable(CARRIED_FONT);
    if (!carried.empty())
        if (auto face = openFile({carried, 0}, height, bold, italic, underline))
            return face;
    for (const FontFile &any : allScalableFontFiles())
        if (auto face = openFile(any, height, bold, italic, underline))
            return face;
    return nullptr;
}

} // namespace pf
