/* 2D primitives drawn into a windowed 32 x 32 buffer and read back pixel by pixel: ovals, outlined
 * rectangles under a viewport, lines, the origin. */
#include "korva_gfx.h"

void __MAIN(void) {
    _fgraphics(32, 32, 0);
    _fcolor(255, 255, 255);

    _foval(0, 0, 4, 4, 1);
    report_rows(100, 4, 4);
    _foval(0, 0, 4, 4, 0);
    report_rows(200, 4, 4);
    _foval(0, 0, 10, 10, 0);
    report_rows(300, 10, 10);
    _foval(0, 0, 10, 10, 1);
    report_rows(400, 10, 10);
    _foval(0, 0, 1, 1, 1);
    _foval(2, 0, 1, 1, 0);
    _frect(4, 0, 1, 1, 0);
    report_rows(500, 6, 1);

    /* An outline partly outside the viewport: only the edges' parts inside it. */
    _fviewport(2, 2, 6, 6);
    _frect(0, 0, 6, 6, 0);
    _fviewport(0, 0, 32, 32);
    report_rows(600, 8, 8);

    /* Lines draw their start point and not their end point. */
    _fline(0, 0, 3, 0);
    _fline(5, 1, 5, 1);
    _fline(0, 2, 0, 5);
    _fline(1, 2, 4, 5);
    report_rows(700, 6, 6);

    /* The origin moves everything drawn; empty sizes draw nothing. */
    _forigin(3, 1);
    _fplot(0, 0);
    _frect(10, 10, 0, 5, 1);
    _foval(10, 10, 5, 0, 1);
    _forigin(0, 0);
    report_rows(800, 16, 3);
    report(900, row_bits(10, 16) | row_bits(11, 16));
}
