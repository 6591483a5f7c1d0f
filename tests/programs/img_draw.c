/* Image drawing into a 128 x 96 back buffer, read back pixel by pixel: handles and the origin,
 * clipping with the source moved along, masked and solid copies, tiles, rectangles, GrabImage. */
#include "korva_img.h"

static void fill_frame(int image, int red, int green, int blue) {
    _fsetbuffer(_fimagebuffer(image, 0));
    _fclscolor(red, green, blue);
    _fcls();
    _fsetbuffer(_fbackbuffer());
    _fclscolor(0, 0, 0);
}

static void clear(void) {
    _fviewport(0, 0, 128, 96);
    _fclscolor(0, 0, 0);
    _fcls();
}

void __MAIN(void) {
    int white, ramp, two, tile, wide, g, x;
    _fgraphics(128, 96, 0);
    _fsetbuffer(_fbackbuffer());

    /* Handle (8, 8) at (8, 8): top-left pixel at (0, 0); with Origin 10, 0 at (10, 0). */
    white = _fcreateimage(4, 4, 1);
    fill_frame(white, 255, 255, 255);
    _fhandleimage(white, 8, 8);
    _fdrawimage(white, 8, 8, 0);
    check(row_bits(0, 16), 0xF);
    check(row_bits(3, 16), 0xF);
    check(row_bits(4, 16), 0);
    clear();
    _forigin(10, 0);
    _fdrawimage(white, 8, 8, 0);
    _forigin(0, 0);
    check(row_bits(0, 16), 0xF << 10);
    clear();
    _fhandleimage(white, 0, 0);

    /* At x = -5 a 10-pixel-wide frame shows its columns 5..9 at columns 0..4. */
    ramp = _fcreateimage(10, 1, 1);
    for (x = 0; x < 10; ++x)
        paint_pixel(ramp, 0, x, 0, 0, 0, 10 * x + 5);
    _fdrawblock(ramp, -5, 0, 0);
    check(pixel_at(0, 0), 55);
    check(pixel_at(4, 0), 95);
    check(pixel_at(5, 0), 0);
    clear();

    /* Right edge exactly on the viewport's left edge: nothing. */
    _fviewport(10, 0, 20, 20);
    _fdrawblock(white, 6, 0, 0);
    check(row_bits(0, 16), 0);
    _fdrawblock(white, 7, 0, 0);
    check(row_bits(0, 16), 1 << 10);
    clear();

    /* Masked copies leave the mask colour out, solid ones copy it. */
    two = _fcreateimage(2, 1, 1);
    paint_pixel(two, 0, 1, 0, 255, 255, 255);
    _fclscolor(255, 0, 0);
    _fcls();
    _fdrawimage(two, 0, 0, 0);
    check(pixel_at(0, 0), 0xFF0000);
    check(pixel_at(1, 0), 0xFFFFFF);
    _fdrawblock(two, 0, 0, 0);
    check(pixel_at(0, 0), 0);
    clear();

    /* TileBlock of a 32 x 32 frame over a 100 x 70 viewport: tiles from -32 on, cut at the edges. */
    tile = _fcreateimage(32, 32, 1);
    fill_frame(tile, 0, 0, 255);
    paint_pixel(tile, 0, 0, 0, 255, 0, 0);
    paint_pixel(tile, 0, 31, 31, 0, 255, 0);
    _fviewport(0, 0, 100, 70);
    _ftileblock(tile, 0, 0, 0);
    _fviewport(0, 0, 128, 96);
    check(pixel_at(0, 0), 0xFF0000);
    check(pixel_at(31, 31), 0x00FF00);
    check(pixel_at(32, 32), 0xFF0000);
    check(pixel_at(96, 64), 0xFF0000);
    check(pixel_at(99, 69), 0x0000FF);
    check(pixel_at(100, 0), 0);
    check(pixel_at(0, 70), 0);
    clear();
    /* TileImage 5, 0: tile edges at x = 5 + 32 k; the mask colour (black) stays out. */
    _fmaskimage(tile, 0, 0, 255);
    _fclscolor(9, 9, 9);
    _fcls();
    _ftileimage(tile, 5, 0, 0);
    check(pixel_at(5, 0), 0xFF0000);
    check(pixel_at(37, 0), 0xFF0000);
    check(pixel_at(4, 31), 0x00FF00);
    check(pixel_at(6, 0), 0x090909);
    clear();

    /* DrawBlockRect 0,0,-4,0,10,10 of a 20 x 20 frame: columns 0..5 at buffer columns 4..9. */
    wide = _fcreateimage(20, 20, 1);
    for (x = 0; x < 20; ++x)
        paint_pixel(wide, 0, x, 0, 0, 0, 10 * x + 5);
    _fdrawblockrect(wide, 0, 0, -4, 0, 10, 10, 0);
    check(pixel_at(3, 0), 0);
    check(pixel_at(4, 0), 5);
    check(pixel_at(9, 0), 55);
    check(pixel_at(10, 0), 0);
    clear();
    /* An empty rectangle, or one starting at the frame's width, draws nothing. */
    _fdrawblockrect(wide, 0, 0, 0, 0, 0, 10, 0);
    _fdrawblockrect(wide, 0, 0, 20, 0, 10, 10, 0);
    _fdrawblockrect(wide, 0, 0, -10, 0, 10, 10, 0);
    check(row_bits(0, 16), 0);
    /* A rectangle inside: its corner (3, 0) lands at (50, 0). */
    _fdrawblockrect(wide, 50, 0, 3, 0, 2, 1, 0);
    check(pixel_at(50, 0), 35);
    check(pixel_at(51, 0), 45);
    check(pixel_at(52, 0), 0);
    clear();

    /* GrabImage then DrawBlock with the same arguments restores the pixels. */
    _fcolor(0, 200, 0);
    _frect(3, 3, 5, 2, 1);
    _fcolor(200, 0, 0);
    _fplot(10, 10);
    g = _fcreateimage(8, 8, 1);
    _fgrabimage(g, 3, 3, 0);
    clear();
    _fdrawblock(g, 3, 3, 0);
    check(pixel_at(3, 3), 0x00C800);
    check(pixel_at(7, 4), 0x00C800);
    check(pixel_at(10, 10), 0xC80000);
    check(pixel_at(8, 3), 0);
    clear();
    /* Grabbing an area half outside the viewport changes only the inside part of the frame. */
    fill_frame(g, 255, 255, 255);
    _fclscolor(255, 0, 0);
    _fcls();
    _fviewport(0, 0, 4, 96);
    _fgrabimage(g, 0, 0, 0);
    check(image_pixel(g, 0, 3, 0), 0xFF0000);
    check(image_pixel(g, 0, 4, 0), 0xFFFFFF);
    clear();
    ran_to_end();
}
