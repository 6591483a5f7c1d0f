// Console text: Locate, Write, Print and Input.
//
// In text mode the console draws into the runtime window (a canvas the size of the client area,
// shown after each change) in a 16-pixel Courier face, white on black, keeps every line it drew so
// that it can repaint the window and scroll it, and edits input lines with a block caret. In
// graphics mode the same commands draw into the current buffer with the current font and colour,
// do not scroll and keep nothing.
#include "runtime/console/console.h"

#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/graphics/graphics.h"
#include "runtime/input/input.h"
#include "runtime/lang/strings.h"

#include "platform/files/files.h"
#include "platform/graphics/display.h"
#include "platform/graphics/fonts.h"
#include "platform/window/codepage.h"
#include "platform/window/window.h"

#include <algorithm>
#include <list>
#include <memory>
#include <string>

namespace {

constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, CARET = 0x40C0C0;

struct Line {
    int64_t x, y;
    int64_t width;
    std::string text;
};

struct Console {
    int64_t cursorX = 0, cursorY = 0;
    int32_t lineHeight = 0;
    int32_t areaWidth = 0, areaHeight = 0;
    std::list<Line> lines; // text mode: every line drawn, in order
    Line *editLine = nullptr;
    Line graphicsEditLine; // the edit line in graphics mode, which is not kept
    size_t inputIndex = 0;
    int64_t caretWidth = 0, caretHeight = 0;
    std::unique_ptr<Surface> strip; // graphics mode, during an input: the row under the line
    int64_t stripY = 0;
    std::unique_ptr<pf::FontFace> font;
    std::unique_ptr<pf::PixelStore> canvas; // text mode: the window's pixels
};
Console console;

bool graphicsMode() {
    return rt.displayState == GRAPHICS_MODE;
}

// ---- text mode: the window's canvas ----

// Positions are kept in 64 bits so that Locate far outside the window cannot overflow; only what
// lies on the canvas is drawn.
bool onCanvas(int64_t x, int64_t y, int64_t width, int64_t height) {
    const pf::PixelStore *c = console.canvas.get();
    return c && x < c->width() && y < c->height() && x + width > 0 && y + height > 0;
}

void canvasFill(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t colour) {
    if (!onCanvas(x, y, width, height))
        return;
    pf::PixelStore &c = *console.canvas;
    pf::PixelRect r{static_cast<int>(std::max<int64_t>(x, 0)), static_cast<int>(std::max<int64_t>(y, 0)),
                    static_cast<int>(std::min<int64_t>(x + width, c.width())),
                    static_cast<int>(std::min<int64_t>(y + height, c.height()))};
    c.fill(r, colour);
}

void canvasText(int64_t x, int64_t y, std::string_view text, uint32_t colour) {
    if (text.empty() || !console.canvas || !console.font)
        return;
    pf::PixelStore &c = *console.canvas;
    if (x >= c.width() || y >= c.height() || y + console.lineHeight <= 0)
        return;
    // Glyphs wholly left of the canvas are skipped, so that the drawing position stays in range.
    while (x < -64 && !text.empty()) {
        int w = 0, h = 0;
        console.font->measure(text.substr(0, 1), w, h);
        x += w;
        text.remove_prefix(1);
    }
    if (text.empty() || x >= c.width())
        return;
    // Only the glyphs that can reach the canvas are drawn.
    size_t shown = std::min<size_t>(text.size(), static_cast<size_t>(c.width() - x) + 1);
    console.font->draw(c, static_cast<int>(x), static_cast<int>(y), {0, 0, c.width(), c.height()},
                       text.substr(0, shown), colour);
}

void showCanvas() {
    if (console.canvas)
        pf::present(*console.canvas, {0, 0, console.canvas->width(), console.canvas->height()}, false);
}

// The canvas follows the client area's size; a new one is drawn again from the kept lines.
void fitCanvas() {
    int w = 0, h = 0;
    pf::clientSize(w, h);
    if (w <= 0 || h <= 0) {
        console.canvas.reset();
        return;
    }
    if (console.canvas && console.canvas->width() == w && console.canvas->height() == h)
        return;
    console.canvas.reset(*pf::PixelStore::create(w, h, pf::FORMAT_XRGB32));
    for (const Line &l : console.lines)
        canvasText(l.x, l.y, l.text, WHITE);
}

// ---- the drawing primitives of both modes ----

int64_t widthOf(std::string_view text) {
    if (graphicsMode())
        return textWidth(text);
    int w = 0, h = 0;
    if (console.font)
        console.font->measure(text, w, h);
    return w;
}

void draw(int64_t x, int64_t y, std::string_view text) {
    if (graphicsMode()) {
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            drawText(static_cast<int32_t>(x), static_cast<int32_t>(y), text);
    } else {
        canvasText(x, y, text, WHITE);
    }
}

// Graphics mode: the rectangle of the current buffer (with the origin added) that (x, y, w, h)
// covers, clipped to the viewport; false when nothing is left.
bool bufferRect(int64_t x, int64_t y, int64_t w, int64_t h, Rect &r) {
    int64_t L = x + drawing.originX, T = y + drawing.originY;
    const Rect &v = drawing.viewport;
    int64_t l = std::max<int64_t>(L, v.left), t = std::max<int64_t>(T, v.top);
    int64_t rr = std::min<int64_t>(L + w, v.right), b = std::min<int64_t>(T + h, v.bottom);
    if (l >= rr || t >= b)
        return false;
    r = Rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(rr), static_cast<int32_t>(b)};
    return true;
}

// Graphics mode: copies the row under the input line, so that the line can be erased.
void grabStrip(int64_t y) {
    Surface *s = drawing.currentBuffer;
    console.strip.reset();
    if (!s || display.gfxWidth <= 0 || console.lineHeight <= 0)
        return;
    console.strip = std::make_unique<Surface>(display.gfxWidth, console.lineHeight, s->store->format());
    console.stripY = y + drawing.originY;
    int64_t top = std::max<int64_t>(console.stripY, 0),
            bottom = std::min<int64_t>(console.stripY + console.lineHeight, s->height());
    int right = std::min(display.gfxWidth, s->width());
    if (top >= bottom || right <= 0)
        return;
    int dy = static_cast<int>(top - console.stripY);
    console.strip->store->copy({0, dy, right, dy + static_cast<int>(bottom - top)}, *s->store,
                               {0, static_cast<int>(top), right, static_cast<int>(bottom)}, false, 0);
}

void erase(int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!graphicsMode()) {
        canvasFill(x, y, w, h, BLACK);
        return;
    }
    Rect r;
    Surface *s = drawing.currentBuffer;
    if (!console.strip || !s || !bufferRect(x, y, w, h, r))
        return;
    // Copies back from the strip: the strip's row 0 is the buffer's row stripY.
    int32_t top = static_cast<int32_t>(std::max<int64_t>(r.top, console.stripY));
    int32_t bottom = static_cast<int32_t>(std::min<int64_t>(r.bottom, console.stripY + console.strip->height()));
    int32_t right = std::min(r.right, console.strip->width());
    if (top >= bottom || r.left >= right)
        return;
    int32_t sy = static_cast<int32_t>(top - console.stripY);
    s->store->copy({r.left, top, right, bottom}, *console.strip->store, {r.left, sy, right, sy + (bottom - top)}, false,
                   0);
    s->touched(Rect{r.left, top, right, bottom});
}

void drawCaret(int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!graphicsMode()) {
        canvasFill(x, y, w, h, CARET);
        return;
    }
    // A solid rectangle in 64, 192, 192; the current colour stays as it was.
    Rect r;
    if (drawing.currentBuffer && bufferRect(x, y, w, h, r))
        fillRect(r, drawing.currentBuffer->rgbToNative(CARET));
}

// ---- output ----

void refreshMetrics() {
    if (graphicsMode()) {
        console.areaWidth = display.gfxWidth;
        console.areaHeight = display.gfxHeight;
        console.lineHeight = currentFontHeight();
    } else {
        int w = 0, h = 0;
        pf::clientSize(w, h);
        console.areaWidth = w;
        console.areaHeight = h;
        console.lineHeight = console.font ? console.font->metrics().height : 16;
        fitCanvas();
    }
}

// Text mode: the line about to be drawn must fit above the bottom of the window.
void scrollForNextLine() {
    int64_t overflow = console.lineHeight + console.cursorY - console.areaHeight;
    if (overflow <= 0)
        return;
    for (auto it = console.lines.begin(); it != console.lines.end();) {
        it->y -= overflow;
        if (it->y + console.lineHeight <= 0 && &*it != console.editLine)
            it = console.lines.erase(it);
        else
            ++it;
    }
    console.cursorY -= overflow;
    // The repaint (erase, then every kept line) shows the scrolled window.
    pf::invalidate(true);
    poll();
}

void output(std::string_view s, bool lineFeed) {
    bool drewInText = false;
    size_t start = 0;
    for (;;) {
        size_t end = s.find('\n', start);
        std::string_view piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            if (!graphicsMode())
                scrollForNextLine();
            Line line{console.cursorX, console.cursorY, widthOf(piece), std::string(piece)};
            draw(line.x, line.y, piece);
            console.cursorX += line.width;
            if (!graphicsMode()) {
                console.lines.push_back(std::move(line));
                drewInText = true;
            }
        }
        if (end == std::string_view::npos)
            break;
        console.cursorX = 0;
        console.cursorY += console.lineHeight;
        start = end + 1;
    }
    if (lineFeed) {
        console.cursorX = 0;
        console.cursorY += console.lineHeight;
    }
    if (drewInText)
        showCanvas();
}

// ---- the line editor ----

// Draws a line record again with a new text: only what changed from the common prefix on.
void rerender(Line &line, const std::string &t) {
    int64_t oldRight = line.x + line.width;
    size_t i = 0;
    while (i < t.size() && i < line.text.size() && t[i] == line.text[i])
        ++i;
    line.text = t;
    line.width = widthOf(t);
    int64_t x2 = line.x + widthOf(std::string_view(t).substr(0, i));
    if (x2 < oldRight)
        erase(x2, line.y, oldRight - x2, console.lineHeight);
    draw(x2, line.y, std::string_view(t).substr(i));
}

void showChanges() {
    if (!graphicsMode())
        showCanvas();
}

std::string editLine() {
    std::string text;
    console.inputIndex = 0;
    Line *line;
    if (graphicsMode()) {
        console.graphicsEditLine = Line{console.cursorX, console.cursorY, 0, {}};
        line = &console.graphicsEditLine;
        grabStrip(console.cursorY);
    } else {
        console.lines.push_back(Line{console.cursorX, console.cursorY, 0, {}});
        line = &console.lines.back();
    }
    console.editLine = line;
    for (;;) {
        size_t index = console.inputIndex;
        console.cursorX = line->x + widthOf(std::string_view(text).substr(0, index));
        console.caretWidth = index < text.size() ? widthOf(std::string_view(text).substr(index, 1)) : widthOf("x");
        console.caretHeight = console.lineHeight;
        drawCaret(console.cursorX, line->y, console.caretWidth, console.caretHeight);
        if (index < text.size())
            draw(console.cursorX, line->y, std::string_view(text).substr(index, 1));
        showChanges();

        int32_t key = waitKey();

        // The editor may have been scrolled or repainted meanwhile: the caret is where the line is.
        erase(console.cursorX, line->y, console.caretWidth, console.caretHeight);
        if (index < text.size())
            draw(console.cursorX, line->y, std::string_view(text).substr(index, 1));

        bool enter = false;
        switch (key) {
        case 1:
            console.inputIndex = 0;
            break;
        case 2:
            console.inputIndex = text.size();
            break;
        case 4:
            if (index < text.size())
                text.erase(index, 1);
            break;
        case 8:
            if (index > 0) {
                --console.inputIndex;
                text.erase(console.inputIndex, 1);
            }
            break;
        case 13:
            enter = true;
            break;
        case 27:
            console.inputIndex = 0;
            text.clear();
            break;
        case 30:
            if (index < text.size())
                ++console.inputIndex;
            break;
        case 31:
            if (index > 0)
                --console.inputIndex;
            break;
        default:
            if (key >= 32 && key <= 126) {
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(index), static_cast<char>(key));
                ++console.inputIndex;
            }
            break;
        }
        if (text != line->text)
            rerender(*line, text);
        showChanges();
        if (enter)
            break;
    }
    console.strip.reset();
    console.cursorY = line->y + console.lineHeight;
    console.cursorX = 0;
    console.editLine = nullptr;
    return text;
}

// ---- commands ----

void locate(int32_t x, int32_t y) {
    console.cursorX = x;
    console.cursorY = y;
}

// Under a host that asks for it, console text also goes to standard output (in UTF-8).
void alsoToStdout(const std::string &text, bool newLine) {
    if (rt.consoleStdio)
        pf::writeStandardOutput(pf::windows1252ToUtf8(text) + (newLine ? "\n" : ""));
}

// Input from standard input: a line as it comes (converted from UTF-8), or "" once the input has
// ended. The window keeps answering meanwhile, and shows the line as if it was typed.
std::string stdinLine() {
    std::string line;
    for (;;) {
        pf::LineRead read = pf::readStandardInputLine(line, 20);
        if (read == pf::LineRead::End)
            line.clear();
        if (read != pf::LineRead::NotYet)
            break;
        poll();
    }
    std::string text = pf::utf8ToWindows1252(line);
    output(text, true);
    return text;
}

void write(RtString *text) {
    std::string s = takeText(text);
    refreshMetrics();
    output(s, false);
    alsoToStdout(s, false);
}

void print(RtString *text) {
    std::string s = takeText(text);
    refreshMetrics();
    output(s, true);
    alsoToStdout(s, true);
}

RtString *input(RtString *prompt) {
    std::string s = takeText(prompt);
    refreshMetrics();
    output(s, false);
    if (rt.consoleStdio) {
        alsoToStdout(s, false);
        return newString(stdinLine());
    }
    // An input that ends the program (the window closed) leaves no edit line behind.
    struct Cleanup {
        ~Cleanup() {
            console.editLine = nullptr;
            console.strip.reset();
        }
    } cleanup;
    return newString(editLine());
}

void registerCommands() {
    KV_REGISTER("Locate%x%y", locate);
    KV_REGISTER("Write$text", write);
    KV_REGISTER("Print$text=\"\"", print);
    KV_REGISTER("$Input$prompt", input);
}

bool open() {
    console.cursorX = console.cursorY = 0;
    console.editLine = nullptr;
    console.strip.reset();
    console.lines.clear();
    console.font = pf::FontFace::open("courier", 16, false, false, false);
    console.lineHeight = console.font ? console.font->metrics().height : 16;
    return true;
}

void close() {
    console.strip.reset();
    console.editLine = nullptr;
    console.lines.clear();
    console.canvas.reset();
    console.font.reset();
}

// Text mode: the erase message clears the window, the paint message draws every kept line (and
// the caret of an input in progress) and shows the result.
void hook(const KvMessage &m) {
    if (graphicsMode())
        return;
    switch (m.message) {
    case KV_WM_ERASEBKGND:
        fitCanvas();
        if (console.canvas)
            console.canvas->fill({0, 0, console.canvas->width(), console.canvas->height()}, BLACK);
        break;
    case KV_WM_PAINT:
        refreshMetrics();
        for (const Line &l : console.lines)
            canvasText(l.x, l.y, l.text, WHITE);
        if (console.editLine) {
            drawCaret(console.cursorX, console.editLine->y, console.caretWidth, console.caretHeight);
            if (console.inputIndex < console.editLine->text.size())
                canvasText(console.cursorX, console.editLine->y,
                           std::string_view(console.editLine->text).substr(console.inputIndex, 1), WHITE);
        }
        showCanvas();
        break;
    default:
        break;
    }
}

} // namespace

int consoleLineCount() {
    return static_cast<int>(console.lines.size());
}

extern const Module consoleModule = {
    .name = "console",
    .registerCommands = registerCommands,
    .open = open,
    .close = close,
    .hook = hook,
};
