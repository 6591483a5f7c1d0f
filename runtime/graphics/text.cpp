// Fonts and text: fonts by face name, the default and current fonts, measuring strings, and Text,
// drawn into the current buffer without background in the current colour. On a system with no
// font at all a Font has no face: it measures 0 and draws nothing.
#include "runtime/graphics/graphics.h"

#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/graphics/fonts.h"

#include <memory>

namespace {

constexpr uint32_t FONT_TAG = 0x464F4E54; // "FONT"

// A Font owns its face; its metrics are taken once, at construction.
class Font final : public RtResource {
public:
    static constexpr uint32_t TAG = FONT_TAG;
    std::unique_ptr<pf::FontFace> face;
    // metrics is declared after face, so its initialiser can read the face. With no face, the
    // metrics are all zero and FontWidth and FontHeight give 0.
    pf::FontMetrics metrics;

    Font(std::string_view name, int32_t height, bool bold, bool italic, bool underline)
        : RtResource(TAG), face(pf::FontFace::open(name, height, bold, italic, underline)),
          metrics(face ? face->metrics() : pf::FontMetrics{0, 0, 0}) {
    }
};

// These pointers do not own the fonts; they only point at Fonts that are deleted in freeFont.
Font *defaultFont = nullptr;
Font *currentFont = nullptr;

void measure(std::string_view text, int &width, int &height) {
    // The outputs are zeroed first, so no current font or no face measures 0 by 0.
    width = height = 0;
    if (currentFont && currentFont->face)
        currentFont->face->measure(text, width, height);
}

int32_t loadFont(RtString *fontname, int32_t height, int32_t bold, int32_t italic, int32_t underline) {
    std::string name = takeText(fontname);
    // Nonzero style flags become true; the new Font's handle is returned.
    return handleOf(new Font(name, height, bold != 0, italic != 0, underline != 0));
}

// Handles that name no live font are ignored.
void freeFont(int32_t font) {
    Font *f = resources().find<Font>(font);
    if (!f)
        return;
    // Freeing the current font falls back to the default. If it is also the default, the next test
    // clears both, so text then measures 0 and draws nothing.
    if (f == currentFont)
        currentFont = defaultFont;
    if (f == defaultFont)
        defaultFont = currentFont = nullptr;
    delete f;
}

void setFont(int32_t font) {
    // A handle that names no live Font leaves the current font as it was.
    if (Font *f = resources().find<Font>(font))
        currentFont = f;
}

int32_t fontWidth() {
    // This is the face's widest character, not the width of any particular string.
    return currentFont ? currentFont->metrics.maxCharWidth : 0;
}

int32_t fontHeight() {
    return currentFont ? currentFont->metrics.height : 0;
}

int32_t stringWidth(RtString *string) {
    std::string text = takeText(string);
    int width = 0, height = 0;
    measure(text, width, height);
    return width;
}

int32_t stringHeight(RtString *string) {
    std::string text = takeText(string);
    int width = 0, height = 0;
    measure(text, width, height);
    return height;
}

void drawCentred(int32_t x, int32_t y, std::string_view bytes, int32_t centreX, int32_t centreY) {
    if (!currentFont || !currentFont->face)
        return;
    int cx = 0, cy = 0;
    measure(bytes, cx, cy);
    int32_t X = x + drawing.originX, Y = y + drawing.originY;
    // Centring subtracts half the measured size with integer division: a width of 25 moves X left
    // by 12.
    if (centreX)
        X -= cx / 2;
    if (centreY)
        Y -= cy / 2;
    Rect r{X, Y, X + cx, Y + cy};
    // The rectangle is clipped to the viewport before drawing; text wholly outside draws nothing.
    if (!clipToViewport(r))
        return;
    Surface *s = drawing.currentBuffer;
    uint32_t ref = drawing.colourRef;
    // The low byte of colourRef becomes red and the third byte becomes blue. Example: ref 0x112233
    // gives rgb 0x332211.
    uint32_t rgb = ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
    // The face draws only inside the clipped rectangle, in the colour converted to the buffer's
    // native format.
    currentFont->face->draw(*s->store, X, Y, {r.left, r.top, r.right, r.bottom}, bytes, s->rgbToNative(rgb));
    // This keeps the buffer's collision mask in step with the drawn text.
    s->touched(r);
}

void text(int32_t x, int32_t y, RtString *string, int32_t centreX, int32_t centreY) {
    std::string bytes = takeText(string);
    graphicsModeCheck();
    drawCentred(x, y, bytes, centreX, centreY);
}

void registerCommands() {
    KV_REGISTER("%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", loadFont);
    KV_REGISTER("FreeFont%font", freeFont);
    KV_REGISTER("SetFont%font", setFont);
    KV_REGISTER("%FontWidth", fontWidth);
    KV_REGISTER("%FontHeight", fontHeight);
    KV_REGISTER("%StringWidth$string", stringWidth);
    KV_REGISTER("%StringHeight$string", stringHeight);
    KV_REGISTER("Text%x%y$text%centre_x=0%centre_y=0", text);
}

} // namespace

// Uncentred text for other runtime code, with the same origin and clipping as Text.
void drawText(int32_t x, int32_t y, std::string_view text) {
    drawCentred(x, y, text, 0, 0);
}

int32_t textWidth(std::string_view text) {
    int width = 0, height = 0;
    measure(text, width, height);
    return width;
}

int32_t currentFontHeight() {
    return fontHeight();
}

namespace {

// The default font is a resource like the others: window destruction destroys it before the
// text closes.
bool textOpen() {
    // Both pointers start at one shared default Font.
    defaultFont = currentFont = new Font("courier", 16, false, false, false);
    return true;
}

void textClose() {
    // The pointers are only cleared here; this function deletes no Font.
    defaultFont = currentFont = nullptr;
}

} // namespace

extern const Module textModule = {
    .name = "fonts and text",
    .registerCommands = registerCommands,
    .open = textOpen,
    .close = textClose,
};
