/* 2D primitives drawn into a windowed 32 x 32 buffer and read back pixel by pixel: ovals, outlined
 * rectangles under a viewport, lines, the origin. */
#include "korva_gfx.h"

void __MAIN(void) {
    _fgraphics(32, 32, 0);
    _fcolor(255, 255, 255);

    _foval(0, 0, 4, 4, 1);
    check_rows(4, 0b0110, 0b1111, 0b1111, 0b0110);
    _foval(0, 0, 4, 4, 0);
    check_rows(4, 0b0110, 0b1001, 0b1001, 0b0110);
    _foval(0, 0, 10, 10, 0);
    check_rows(10, 0x078, 0x186, 0x102, 0x201, 0x201, 0x201, 0x201, 0x102, 0x186, 0x078);
    _foval(0, 0, 10, 10, 1);
    check_rows(10, 0x078, 0x1FE, 0x1FE, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x1FE, 0x1FE, 0x078);
    /* 1 x 1 ovals, solid and outlined, and a 1 x 1 outlined rectangle: one pixel each. */
    _foval(0, 0, 1, 1, 1);
    _foval(2, 0, 1, 1, 0);
    _frect(4, 0, 1, 1, 0);
    check_rows(6, 0b10101);

    /* An outline partly outside the viewport: only the edges' parts inside it. */
    _fviewport(2, 2, 6, 6);
    _frect(0, 0, 6, 6, 0);
    _fviewport(0, 0, 32, 32);
    check_rows(8, 0, 0, 0x20, 0x20, 0x20, 0x3C, 0, 0);

    /* Lines draw their start point and not their end point. */
    _fline(0, 0, 3, 0);
    _fline(5, 1, 5, 1);
    _fline(0, 2, 0, 5);
    _fline(1, 2, 4, 5);
    check_rows(6, 0b111, 0, 0b11, 0b101, 0b1001, 0);

    /* The origin moves everything drawn; empty sizes draw nothing (where they would be, at
     * (13, 11), every row stays black). */
    _forigin(3, 1);
    _fplot(0, 0);
    _frect(10, 10, 0, 5, 1);
    _foval(10, 10, 5, 0, 1);
    _forigin(0, 0);
    check(row_bits(11, 32) | row_bits(12, 32) | row_bits(13, 32) | row_bits(14, 32) | row_bits(15, 32), 0);
    check_rows(16, 0, 0b1000, 0);
    ran_to_end();
}
