/* Fonts and text: heights, freeing the current font, measuring in text mode, centred text placed
 * by its measured width, text that is empty or outside the viewport. */
#include "korva_gfx.h"

static int leftmost_lit(int width, int rows) {
    int x, y;
    for (x = 0; x < width; ++x)
        for (y = 0; y < rows; ++y)
            if (pixel_at(x, y))
                return x;
    return -1;
}

void __MAIN(void) {
    int font, underlined, width;
    report(1, _fstringwidth(S("Hello")) > 0);
    report(2, _ffontheight());
    report(3, _fstringheight(S("Hello")));
    font = _floadfont(S("courier"), 12, 0, 0, 0);
    _fsetfont(font);
    report(4, _ffontheight());
    _ffreefont(font);
    report(5, _ffontheight());
    _ffreefont(0);
    report(6, _fstringwidth(S("")));

    _fgraphics(200, 40, 0);
    underlined = _floadfont(S("courier"), 16, 0, 0, 1);
    _fsetfont(underlined);
    width = _fstringwidth(S("abc"));
    report(10, width);
    /* The underline runs under the whole measured width, so it shows where the text starts. */
    _ftext(100, 0, S("abc"), 1, 0);
    report(11, leftmost_lit(200, 20));
    _fcls();
    _fcolor(255, 255, 255);
    _ftext(10, 10, S(""), 0, 0);
    _ftext(1000, 1000, S("outside"), 0, 0);
    _fviewport(0, 0, 5, 5);
    _ftext(20, 20, S("outside the viewport"), 0, 0);
    _fviewport(0, 0, 200, 40);
    report(12, leftmost_lit(200, 40));
    _ffreefont(underlined);
    _fruntimestats();
}
