// The text rasteriser: fonts found by face name, measured and drawn into pixel stores without
// anti-aliasing, so that drawn text has exactly the colour asked for (colour keys and collision
// masks compare exact pixel values).
//
// Metrics follow the Windows font conventions that the text commands are defined by: a positive
// height asks for that cell height (ascent + descent, internal leading included), a negative one
// for that character height (cell height without internal leading); the text's top-left corner is
// the top-left of its cell.
#pragma once

#include "pixels.h"

#include <memory>
#include <string_view>

namespace pf {

struct FontMetrics {
    int height;       // cell height: ascent + descent
    int ascent;       // from the cell's top to the baseline
    int maxCharWidth; // widest advance of the face
};

class FontFace {
public:
    // The face the system has for `name` (ASCII, any case). The common Windows face names resolve to
    // their metric-compatible equivalents ("courier"/"courier new" to Liberation Mono, "arial" to
    // Liberation Sans, "times new roman"/"times" to Liberation Serif); other names go to the
    // system's font matching, and a name it does not know gives its substitute; where the system
    // has no font to give, the font carried beside the executable (lib/font.ttf) stands in. Height
    // 0 asks for the default cell height of 16; heights are held to +-4096. Null when there is no
    // font at all.
    static std::unique_ptr<FontFace> open(std::string_view name, int height, bool bold, bool italic, bool underline);
    virtual ~FontFace() = default;

    virtual const FontMetrics &metrics() const = 0;
    // Width (sum of the glyphs' advances) and height (the cell height) of `text`, Windows-1252
    // bytes; an empty text is 0 wide.
    virtual void measure(std::string_view text, int &width, int &height) const = 0;
    // Draws `text` with its cell's top-left corner at (x, y): every pixel a glyph covers (and the
    // underline, if any) becomes `value`, the background stays; nothing outside `clip`, which
    // lies inside the store. Accented capitals may reach a row above the cell.
    virtual void draw(PixelStore &store, int x, int y, const PixelRect &clip, std::string_view text,
                      uint32_t value) const = 0;
};

} // namespace pf
