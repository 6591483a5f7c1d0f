/* Text where the system may have no font: the measures of the default font and of a loaded one, and
 * the pixels Text and Print light, written one a line to the file "measures" as "call = value" (a
 * standalone game has no trace). The program must run to its end whatever the fonts. */
#include "korva_files.h"
#include "korva_gfx.h"

void _fprint(RtString *text);

static int lit(int width, int height) {
    int x, y, n = 0;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            n += pixel_at(x, y) != 0;
    return n;
}

/* Writes the line "call = value". */
static void measure(int out, const char *call, int value) {
    _fwriteline(out, __kvStrConcat(S(call), __kvStrConcat(S(" = "), __kvStrFromInt(value))));
}

void __MAIN(void) {
    int out = _fwritefile(S("measures"));
    int font;
    measure(out, "FontHeight(), default font", _ffontheight());
    measure(out, "StringWidth(\"Hello\"), default font", _fstringwidth(S("Hello")));
    _fprint(S("text mode"));
    _fgraphics(320, 240, 0);
    font = _floadfont(S("arial"), 20, 1, 0, 0);
    _fsetfont(font);
    measure(out, "FontHeight(), arial 20 bold", _ffontheight());
    measure(out, "FontWidth(), arial 20 bold", _ffontwidth());
    measure(out, "StringHeight(\"Hello\"), arial 20 bold", _fstringheight(S("Hello")));
    _ftext(0, 0, S("Hello"), 0, 0);
    measure(out, "pixels lit by Text 0, 0, \"Hello\"", lit(160, 40));
    _fcls();
    _fcolor(255, 255, 255);
    _ffreefont(font);
    _fprint(S("graphics mode"));
    measure(out, "pixels lit by Print \"graphics mode\", default font", lit(160, 40));
    _fclosefile(out);
    _fruntimestats();
}
