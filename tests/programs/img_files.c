/* Picture files from a compiled program, in a directory the test filled: pictures of several
 * formats and depths, a backslash path of the wrong case, files that are not pictures or are
 * broken, animation strips, SaveImage/SaveBuffer/LoadBuffer. */
#include "korva_img.h"

/* Loads a picture and checks its width, height and the colours of pixels (0, 0) and (x, y); the
 * checks stand for the caller's line. */
#define loaded(name, width, height, rgb0, x, y, rgb) loaded_at(__LINE__, name, width, height, rgb0, x, y, rgb)
static void loaded_at(int line, RtString *name, int width, int height, int rgb0, int x, int y, int rgb) {
    int image = _floadimage(name);
    check_at(line, image != 0, 1);
    if (!image)
        return;
    check_at(line, _fimagewidth(image), width);
    check_at(line, _fimageheight(image), height);
    check_at(line, image_pixel(image, 0, 0, 0), rgb0);
    check_at(line, image_pixel(image, 0, x, y), rgb);
    _ffreeimage(image);
}

static int near(int a, int b) {
    int k, d;
    for (k = 0; k < 24; k += 8) {
        d = ((a >> k) & 255) - ((b >> k) & 255);
        if (d < -8 || d > 8)
            return 0;
    }
    return 1;
}

void __MAIN(void) {
    int img, strip, save, four, buf, big;
    _fgraphics(64, 64, 0);
    _fsetbuffer(_fbackbuffer());

    /* BMP: 8 bits with a colour table, 24 bits, 32 bits (the top byte ignored), 16 bits 5-5-5. */
    loaded(S("bmp8.bmp"), 4, 2, 0x0A141E, 3, 1, 0x00FF00);
    loaded(S("bmp24.bmp"), 3, 2, 0xFF0000, 2, 1, 0x070809);
    loaded(S("bmp32.bmp"), 2, 2, 0x112233, 1, 1, 0x445566);
    loaded(S("bmp16.bmp"), 2, 2, 0xFF0000, 1, 1, 0x0000FF);
    /* PNG with a palette, 24 bits, 32 bits with alpha, grey, 16 bits a channel. */
    loaded(S("png8.png"), 4, 2, 0xFF0000, 3, 1, 0x00FFFF);
    loaded(S("png24.png"), 4, 2, 0xFF0000, 3, 1, 0x00FFFF);
    loaded(S("png32.png"), 4, 2, 0xFF0000, 3, 1, 0x00FFFF);
    loaded(S("grey.png"), 4, 2, 0x000000, 3, 1, 0x979797);
    loaded(S("png48.png"), 4, 2, 0xFF0000, 3, 1, 0x00FFFF);
    img = _floadimage(S("photo.jpg"));
    check(img != 0 && _fimagewidth(img) == 16 && _fimageheight(img) == 16, 1);
    check(near(image_pixel(img, 0, 8, 8), 0x2080C0), 1);
    /* A backslash path of the wrong case. */
    loaded(S("PICS\\Sub\\MIXED.Png"), 4, 2, 0xFF0000, 3, 1, 0x00FFFF);
    loaded(S("one.png"), 1, 1, 0xABCDEF, 0, 0, 0xABCDEF);

    /* Not pictures, or broken ones: 0 and no harm. */
    check(_floadimage(S("text.png")), 0);
    check(_floadimage(S("empty.bmp")), 0);
    check(_floadimage(S("short.bmp")), 0);
    check(_floadimage(S("cut.png")) >= 0, 1);
    check(_floadimage(S("cut.jpg")) >= 0, 1);
    check(_floadimage(S("bad.png")) >= 0, 1);
    check(_floadimage(S("bad.jpg")) >= 0, 1);
    check(_floadimage(S("bad.bmp")) >= 0, 1);
    check(_floadimage(S("huge.bmp")), 0);
    check(_floadimage(S("gif.gif")), 0);
    check(_floadimage(S("pics")), 0);
    check(_floadimage(S("")), 0);
    /* Found by fuzzing: 13 x 33 million pixels stated, refused before anything is reserved. */
    check(_floadimage(S("tall.bmp")), 0);
    check(_floadimage(S("cut.bmp")), 0);
    /* Short paths: the first bytes offered are too few for PNG's signature, so the extension
     * decides; the text after the first dot decides, even when that dot is a directory's. */
    check(_floadimage(S("a.png")) != 0, 1);
    check(_floadimage(S("b.bmp")), 0);
    check(_floadimage(S("./c.png")), 0);
    check(_floadimage(S("./pics/c.png")) != 0, 1);
    check(_floadimage(S("noext")), 0);
    check(_floadimage(S("c.png")) != 0, 1);

    /* 8192 x 8192 */
    big = _floadimage(S("big.png"));
    check(big != 0 && _fimagewidth(big) == 8192 && _fimageheight(big) == 8192, 1);
    if (big) {
        check(image_pixel(big, 0, 8191, 8191), 0xFFFFFF);
        _ffreeimage(big);
    }

    /* A 100 x 40 strip of 32 x 32 cells, three across and one down, pixel (x, y) of cell c
     * coloured (80 c + 10, x, y). */
    strip = _floadanimimage(S("strip.bmp"), 32, 32, 1, 2); /* frames 0 and 1: cells 1 and 2 */
    check(_fimagewidth(strip), 32);
    check(_fimageheight(strip), 32);
    check(image_pixel(strip, 0, 0, 0), 0x5A0000);
    check(image_pixel(strip, 0, 31, 31), 0x5A1F1F);
    check(image_pixel(strip, 1, 0, 0), 0xAA0000);
    check(image_pixel(strip, 1, 31, 31), 0xAA1F1F);
    /* Cells of 32 x 16 in a strip of 3 across: cell 4 starts the second row at (32, 16). */
    strip = _floadanimimage(S("strip.bmp"), 32, 16, 4, 1);
    check(image_pixel(strip, 0, 0, 0), 0x5A0010);
    check(image_pixel(strip, 0, 31, 15), 0x5A1F1F);

    /* SaveImage and SaveBuffer: the test reads the files. */
    save = _fcreateimage(3, 2, 1);
    paint_pixel(save, 0, 0, 0, 255, 0, 0);
    paint_pixel(save, 0, 1, 0, 0, 255, 0);
    paint_pixel(save, 0, 2, 0, 0, 0, 255);
    paint_pixel(save, 0, 0, 1, 1, 2, 3);
    paint_pixel(save, 0, 2, 1, 255, 255, 255);
    check(_fsaveimage(save, S("saved3x2.bmp"), 0), 1);
    check(_fsavebuffer(_fimagebuffer(save, 0), S("OUT\\buffer3x2.bmp")), 1);
    four = _fcreateimage(4, 1, 1);
    paint_pixel(four, 0, 3, 0, 9, 8, 7);
    check(_fsaveimage(four, S("saved4x1.bmp"), 0), 1);
    check(_fsaveimage(four, S("nodir/x.bmp"), 0), 0);

    /* LoadBuffer: same size copies pixel for pixel; another size is scaled; failures give 0. */
    buf = _fimagebuffer(four, 0);
    check(_floadbuffer(_fimagebuffer(save, 0), S("bmp24.bmp")), 1);
    check(image_pixel(save, 0, 0, 0), 0xFF0000);
    check(image_pixel(save, 0, 2, 1), 0x070809);
    check(_floadbuffer(buf, S("missing.bmp")), 0);
    check(image_pixel(four, 0, 3, 0), 0x090807);
    img = _fcreateimage(8, 8, 1);
    check(_floadbuffer(_fimagebuffer(img, 0), S("blue4.png")), 1);
    check(image_pixel(img, 0, 4, 4), 0x0000FF);
    check(_floadbuffer(_fbackbuffer(), S("blue4.png")), 1);
    check(pixel_at(32, 32), 0x0000FF);
    /* A frame filled by LoadBuffer collides by its new pixels, also after its mask was built. */
    img = _fcreateimage(3, 2, 1);
    four = _fcreateimage(3, 2, 1);
    _fsetbuffer(_fimagebuffer(four, 0));
    _fclscolor(255, 255, 255);
    _fcls();
    _fsetbuffer(_fbackbuffer());
    check(_fimagescollide(img, 0, 0, 0, four, 0, 0, 0), 0);
    _floadbuffer(_fimagebuffer(img, 0), S("bmp24.bmp"));
    check(_fimagescollide(img, 0, 0, 0, four, 0, 0, 0), 1);
    ran_to_end();
}
