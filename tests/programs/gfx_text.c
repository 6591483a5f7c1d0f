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
    /* The default font: courier 16. */
    check(_fstringwidth(S("Hello")) > 0, 1); /* a font for "courier" is installed */
    check(_ffontheight(), 16);
    check(_fstringheight(S("Hello")), 16);
    font = _floadfont(S("courier"), 12, 0, 0, 0);
    _fsetfont(font);
    check(_ffontheight(), 12); /* courier 12 */
    _ffreefont(font);
    check(_ffontheight(), 16); /* the default font again */
    _ffreefont(0);
    check(_fstringwidth(S("")), 0);

    _fgraphics(200, 40, 0);
    underlined = _floadfont(S("courier"), 16, 0, 0, 1);
    _fsetfont(underlined);
    width = _fstringwidth(S("abc"));
    check(width > 0, 1); /* courier 16, underlined */
    /* The underline runs under the whole measured width, so it shows where the text starts:
     * centred at 100, at 100 - width / 2. */
    _ftext(100, 0, S("abc"), 1, 0);
    check(leftmost_lit(200, 20), 100 - width / 2);
    _fcls();
    _fcolor(255, 255, 255);
    _ftext(10, 10, S(""), 0, 0);
    _ftext(1000, 1000, S("outside"), 0, 0);
    _fviewport(0, 0, 5, 5);
    _ftext(20, 20, S("outside the viewport"), 0, 0);
    _fviewport(0, 0, 200, 40);
    check(leftmost_lit(200, 40), -1); /* nothing drawn */
    _ffreefont(underlined);
    _fruntimestats();
    ran_to_end();
}
