/* Outlined ovals far taller than the viewport. A 30 x 3000 oval is drawn whole into a 32 x 3000
 * image (rows 0-31 reported under 100 + y, rows 2968-2999 under 200 + y), then into the 32 x 32
 * front buffer with its top (300 + y) and its bottom (400 + y) in view. Then two ovals 2000000000
 * high, one with its top in view at x 0, one with its bottom in view at x 12 (500 + y). */
#include "korva_gfx.h"
#include "korva_img.h"

void __MAIN(void) {
    int big, y;
    _fgraphics(32, 32, 0);
    big = _fcreateimage(32, 3000, 1);
    _fsetbuffer(_fimagebuffer(big, 0));
    _fcolor(255, 255, 255);
    _foval(0, 0, 30, 3000, 0);
    for (y = 0; y < 32; ++y)
        report(100 + y, row_bits(y, 30));
    for (y = 0; y < 32; ++y)
        report(200 + y, row_bits(2968 + y, 30));

    _fsetbuffer(_ffrontbuffer());
    _fcolor(255, 255, 255);
    _foval(0, 0, 30, 3000, 0);
    report_rows(300, 30, 32);
    _foval(0, 32 - 3000, 30, 3000, 0);
    report_rows(400, 30, 32);

    _foval(0, 0, 10, 2000000000, 0);
    _foval(12, 32 - 2000000000, 10, 2000000000, 0);
    report_rows(500, 24, 32);
}
