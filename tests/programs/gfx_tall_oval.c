/* Outlined ovals far taller than the viewport. A 30 x 3000 oval drawn whole into a 32 x 3000 image
 * gives the rows its top and bottom have; drawn into the 32 x 32 front buffer with its top, then its
 * bottom in view, it shows exactly those rows. Two ovals 2000000000 high, one with its top in view
 * at x 0, one with its bottom in view at x 12, cost no more than the viewport's rows (the program
 * ends) and light pixels only inside their 10-pixel columns. */
#include "korva_gfx.h"
#include "korva_img.h"

void __MAIN(void) {
    int big, y, row, lit = 0;
    int top[32], bottom[32];
    _fgraphics(32, 32, 0);
    big = _fcreateimage(32, 3000, 1);
    _fsetbuffer(_fimagebuffer(big, 0));
    _fcolor(255, 255, 255);
    _foval(0, 0, 30, 3000, 0);
    for (y = 0; y < 32; ++y) {
        top[y] = row_bits(y, 30);
        bottom[y] = row_bits(2968 + y, 30);
    }
    check((top[0] & bottom[31]) != 0, 1); /* both ends are drawn, in the same columns */

    _fsetbuffer(_ffrontbuffer());
    _fcolor(255, 255, 255);
    _foval(0, 0, 30, 3000, 0);
    check_rows_at(__LINE__, 30, top, 32);
    _foval(0, 32 - 3000, 30, 3000, 0);
    check_rows_at(__LINE__, 30, bottom, 32);

    _foval(0, 0, 10, 2000000000, 0);
    _foval(12, 32 - 2000000000, 10, 2000000000, 0);
    for (y = 0; y < 32; ++y) {
        row = row_bits(y, 24);
        check_item(__LINE__, y, row & ~0x3FF3FF, 0); /* nothing outside the two columns */
        lit |= row;
    }
    check((lit & 0x3FF) != 0 && (lit & 0x3FF000) != 0, 1); /* both ovals show */
    ran_to_end();
}
