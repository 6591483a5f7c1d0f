/* Picture files from a compiled program, in a directory the test filled: pictures of several
 * formats and depths, a backslash path of the wrong case, files that are not pictures or are
 * broken, animation strips, SaveImage/SaveBuffer/LoadBuffer. */
#include "korva_img.h"

/* Width, height and the colours of two pixels of a loaded picture, or 0 when it did not load. */
static void loaded(int id, RtString *name, int x, int y) {
    int image = _floadimage(name);
    report(id, image != 0);
    if (!image)
        return;
    report(id + 1, _fimagewidth(image));
    report(id + 2, _fimageheight(image));
    report(id + 3, image_pixel(image, 0, 0, 0));
    report(id + 4, image_pixel(image, 0, x, y));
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

    loaded(100, S("bmp8.bmp"), 3, 1);
    loaded(110, S("bmp24.bmp"), 2, 1);
    loaded(120, S("bmp32.bmp"), 1, 1);
    loaded(130, S("bmp16.bmp"), 1, 1);
    loaded(140, S("png8.png"), 3, 1);
    loaded(150, S("png24.png"), 3, 1);
    loaded(160, S("png32.png"), 3, 1);
    loaded(170, S("grey.png"), 3, 1);
    loaded(180, S("png48.png"), 3, 1);
    img = _floadimage(S("photo.jpg"));
    report(190, img != 0 && _fimagewidth(img) == 16 && _fimageheight(img) == 16);
    report(191, near(image_pixel(img, 0, 8, 8), 0x2080C0));
    loaded(200, S("PICS\\Sub\\MIXED.Png"), 3, 1);
    loaded(210, S("one.png"), 0, 0);

    /* Not pictures, or broken ones: 0 and no harm. */
    report(300, _floadimage(S("text.png")));
    report(301, _floadimage(S("empty.bmp")));
    report(302, _floadimage(S("short.bmp")));
    report(303, _floadimage(S("cut.png")) >= 0);
    report(304, _floadimage(S("cut.jpg")) >= 0);
    report(305, _floadimage(S("bad.png")) >= 0);
    report(306, _floadimage(S("bad.jpg")) >= 0);
    report(307, _floadimage(S("bad.bmp")) >= 0);
    report(308, _floadimage(S("huge.bmp")));
    report(309, _floadimage(S("gif.gif")));
    report(310, _floadimage(S("pics")));
    report(311, _floadimage(S("")));
    /* Found by fuzzing: 13 x 33 million pixels stated, refused before anything is reserved. */
    report(312, _floadimage(S("tall.bmp")));
    report(313, _floadimage(S("cut.bmp")));
    /* Short paths: the first bytes offered are too few for PNG's signature, so the extension
     * decides; the text after the first dot decides, even when that dot is a directory's. */
    report(320, _floadimage(S("a.png")) != 0);
    report(321, _floadimage(S("b.bmp")));
    report(322, _floadimage(S("./c.png")));
    report(323, _floadimage(S("./pics/c.png")) != 0);
    report(324, _floadimage(S("noext")));
    report(325, _floadimage(S("c.png")) != 0);

    /* 8192 x 8192 */
    big = _floadimage(S("big.png"));
    report(330, big != 0 && _fimagewidth(big) == 8192 && _fimageheight(big) == 8192);
    if (big) {
        report(331, image_pixel(big, 0, 8191, 8191));
        _ffreeimage(big);
    }

    /* A 100 x 40 strip of 32 x 32 cells: three across, one down. */
    strip = _floadanimimage(S("strip.bmp"), 32, 32, 1, 2);
    report(400, _fimagewidth(strip));
    report(401, _fimageheight(strip));
    report(402, image_pixel(strip, 0, 0, 0));
    report(403, image_pixel(strip, 0, 31, 31));
    report(404, image_pixel(strip, 1, 0, 0));
    report(405, image_pixel(strip, 1, 31, 31));
    /* Cells of 32 x 16 in a strip of 3 across: cell 4 starts the second row at (32, 16). */
    strip = _floadanimimage(S("strip.bmp"), 32, 16, 4, 1);
    report(406, image_pixel(strip, 0, 0, 0));
    report(407, image_pixel(strip, 0, 31, 15));

    /* SaveImage and SaveBuffer: the test reads the files. */
    save = _fcreateimage(3, 2, 1);
    paint_pixel(save, 0, 0, 0, 255, 0, 0);
    paint_pixel(save, 0, 1, 0, 0, 255, 0);
    paint_pixel(save, 0, 2, 0, 0, 0, 255);
    paint_pixel(save, 0, 0, 1, 1, 2, 3);
    paint_pixel(save, 0, 2, 1, 255, 255, 255);
    report(500, _fsaveimage(save, S("saved3x2.bmp"), 0));
    report(501, _fsavebuffer(_fimagebuffer(save, 0), S("OUT\\buffer3x2.bmp")));
    four = _fcreateimage(4, 1, 1);
    paint_pixel(four, 0, 3, 0, 9, 8, 7);
    report(502, _fsaveimage(four, S("saved4x1.bmp"), 0));
    report(503, _fsaveimage(four, S("nodir/x.bmp"), 0));

    /* LoadBuffer: same size copies pixel for pixel; another size is scaled; failures give 0. */
    buf = _fimagebuffer(four, 0);
    report(510, _floadbuffer(_fimagebuffer(save, 0), S("bmp24.bmp")));
    report(511, image_pixel(save, 0, 0, 0));
    report(512, image_pixel(save, 0, 2, 1));
    report(513, _floadbuffer(buf, S("missing.bmp")));
    report(514, image_pixel(four, 0, 3, 0));
    img = _fcreateimage(8, 8, 1);
    report(515, _floadbuffer(_fimagebuffer(img, 0), S("blue4.png")));
    report(516, image_pixel(img, 0, 4, 4));
    report(517, _floadbuffer(_fbackbuffer(), S("blue4.png")));
    report(518, pixel_at(32, 32));
    /* A frame filled by LoadBuffer collides by its new pixels, also after its mask was built. */
    img = _fcreateimage(3, 2, 1);
    four = _fcreateimage(3, 2, 1);
    _fsetbuffer(_fimagebuffer(four, 0));
    _fclscolor(255, 255, 255);
    _fcls();
    _fsetbuffer(_fbackbuffer());
    report(520, _fimagescollide(img, 0, 0, 0, four, 0, 0, 0));
    _floadbuffer(_fimagebuffer(img, 0), S("bmp24.bmp"));
    report(521, _fimagescollide(img, 0, 0, 0, four, 0, 0, 0));
}
