/* Text where the system may have no font: the measures of the default font and of a loaded one, and
 * the pixels Text lights, written one a line to the file "measures" (a standalone game has no
 * trace). The program must run to its end whatever the fonts. */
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

void __MAIN(void) {
    int out = _fwritefile(S("measures"));
    int font;
    _fwriteline(out, __kvStrFromInt(_ffontheight()));
    _fwriteline(out, __kvStrFromInt(_fstringwidth(S("Hello"))));
    _fprint(S("text mode"));
    _fgraphics(320, 240, 0);
    font = _floadfont(S("arial"), 20, 1, 0, 0);
    _fsetfont(font);
    _fwriteline(out, __kvStrFromInt(_ffontheight()));
    _fwriteline(out, __kvStrFromInt(_ffontwidth()));
    _fwriteline(out, __kvStrFromInt(_fstringheight(S("Hello"))));
    _ftext(0, 0, S("Hello"), 0, 0);
    _fwriteline(out, __kvStrFromInt(lit(160, 40)));
    _fcls();
    _fcolor(255, 255, 255);
    _ffreefont(font);
    _fprint(S("graphics mode"));
    _fwriteline(out, __kvStrFromInt(lit(160, 40)));
    _fclosefile(out);
    _fruntimestats();
}
