/* Collision tests: boxes that touch, pixel tests across word boundaries (offsets of 32 and 33,
 * width 33), masks rebuilt after a new mask colour or drawing into the frame, rectangles. */
#include "korva_img.h"

static int solid(int width, int height) {
    int image = _fcreateimage(width, height, 1);
    _fsetbuffer(_fimagebuffer(image, 0));
    _fclscolor(255, 255, 255);
    _fcls();
    _fclscolor(0, 0, 0);
    _fsetbuffer(_fbackbuffer());
    return image;
}

void __MAIN(void) {
    int a, b, w96a, w96b, n33, full, narrow, dark, t;
    _fgraphics(128, 96, 0);
    _fsetbuffer(_fbackbuffer());

    check(_frectsoverlap(0, 0, 10, 10, 10, 0, 10, 10), 0);
    check(_frectsoverlap(0, 0, 10, 10, 9, 9, 10, 10), 1);
    check(_frectsoverlap(0, 0, 10, 10, 0, 10, 10, 10), 0);

    /* 16 x 16 frames side by side touch without overlapping; at (15, 15) only one pixel pair
     * is compared: (15, 15) of the first with (0, 0) of the second. */
    a = solid(16, 16);
    b = solid(16, 16);
    check(_fimagesoverlap(a, 0, 0, b, 16, 0), 0);
    check(_fimagescollide(a, 0, 0, 0, b, 16, 0, 0), 0);
    check(_fimagesoverlap(a, 0, 0, b, 15, 15), 1);
    paint_pixel(b, 0, 0, 0, 0, 0, 0);
    check(_fimagescollide(a, 0, 0, 0, b, 15, 15, 0), 0);
    check(_fimagescollide(b, 15, 15, 0, a, 0, 0, 0), 0);
    paint_pixel(b, 0, 0, 0, 255, 255, 255);
    check(_fimagescollide(a, 0, 0, 0, b, 15, 15, 0), 1);
    /* The same frame at the same place collides with itself. */
    check(_fimagescollide(a, 3, 3, 0, a, 3, 3, 0), 1);
    /* Handles move the boxes; origin and viewport do not. */
    _fhandleimage(b, 16, 0);
    check(_fimagescollide(a, 0, 0, 0, b, 16, 0, 0), 1);
    check(_fimagesoverlap(a, 0, 0, b, 32, 0), 0);
    _forigin(40, 40);
    _fviewport(0, 0, 2, 2);
    check(_fimagescollide(a, 0, 0, 0, b, 16, 0, 0), 1);
    _fsetbuffer(_fbackbuffer());
    _fhandleimage(b, 0, 0);

    /* Left edges 32 apart: B's word k meets A's word 1 + k only. B's pixel 0 lies on A's empty
     * column 32, A's pixel 64 on B's empty column 32. */
    w96a = _fcreateimage(96, 1, 1);
    w96b = _fcreateimage(96, 1, 1);
    paint_pixel(w96a, 0, 64, 0, 255, 255, 255);
    paint_pixel(w96b, 0, 0, 0, 255, 255, 255);
    check(_fimagescollide(w96a, 0, 0, 0, w96b, 32, 0, 0), 0);
    check(_fimagescollide(w96b, 32, 0, 0, w96a, 0, 0, 0), 0);
    /* 64 apart: B's pixel 0 on A's pixel 64. */
    check(_fimagescollide(w96a, 0, 0, 0, w96b, 64, 0, 0), 1);
    /* 33 apart: B's pixel 31 is carried into A's word 2, onto A's pixel 64. */
    paint_pixel(w96b, 0, 0, 0, 0, 0, 0);
    paint_pixel(w96b, 0, 31, 0, 255, 255, 255);
    check(_fimagescollide(w96a, 0, 0, 0, w96b, 33, 0, 0), 1);
    check(_fimagescollide(w96a, 0, 0, 0, w96b, 34, 0, 0), 0);
    check(_fimagescollide(w96a, 0, 0, 0, w96b, 32, 0, 0), 0);

    /* Width 33: column 32 is found; nothing beyond it counts. */
    n33 = _fcreateimage(33, 1, 1);
    full = solid(64, 1);
    check(_fimagescollide(n33, 0, 0, 0, full, 0, 0, 0), 0);
    paint_pixel(n33, 0, 32, 0, 255, 255, 255);
    check(_fimagescollide(n33, 0, 0, 0, full, 0, 0, 0), 1);
    check(_fimagescollide(full, 32, 0, 0, n33, 0, 0, 0), 1);
    check(_fimagescollide(full, 33, 0, 0, n33, 0, 0, 0), 0);
    check(_fimagescollide(n33, 0, 0, 0, full, -31, 0, 0), 1);
    check(_fimagescollide(n33, 0, 0, 0, full, -32, 0, 0), 0);
    /* B ends before A's last overlap word: B's pixel 9 at column 64 reaches A's word 2 only by
     * the carry out of B's one word. */
    narrow = _fcreateimage(10, 1, 1);
    paint_pixel(narrow, 0, 9, 0, 255, 255, 255);
    check(_fimagescollide(w96a, 0, 0, 0, narrow, 55, 0, 0), 1);
    check(_fimagescollide(narrow, 54, 0, 0, w96a, 0, 0, 0), 0);

    /* A frame all of its mask colour never collides; a new mask colour counts at once. */
    dark = _fcreateimage(16, 16, 1);
    check(_fimagescollide(dark, 0, 0, 0, a, 0, 0, 0), 0);
    _fmaskimage(dark, 255, 0, 0);
    check(_fimagescollide(dark, 0, 0, 0, a, 0, 0, 0), 1);
    _fmaskimage(dark, 0, 0, 0);
    check(_fimagescollide(dark, 0, 0, 0, a, 0, 0, 0), 0);
    /* Drawing into a frame whose mask exists keeps it current: a plot, then an image drawn. */
    paint_pixel(dark, 0, 9, 9, 0, 255, 0);
    check(_fimagescollide(dark, 0, 0, 0, a, 9, 9, 0), 1);
    check(_fimagescollide(dark, 0, 0, 0, a, 10, 10, 0), 0);
    _fsetbuffer(_fimagebuffer(dark, 0));
    _fdrawblock(n33, -22, 12, 0);
    _fsetbuffer(_fbackbuffer());
    check(_fimagescollide(dark, 0, 0, 0, a, 10, 12, 0), 1);
    check(_fimagescollide(dark, 0, 0, 0, a, 11, 12, 0), 0);

    /* Rectangles: inside a transparent area no collision though the boxes overlap; empty
     * rectangles never collide. */
    t = _fcreateimage(70, 16, 1);
    paint_pixel(t, 0, 0, 0, 255, 255, 255);
    paint_pixel(t, 0, 65, 5, 255, 255, 255);
    check(_fimagerectcollide(t, 0, 0, 0, 8, 8, 4, 4), 0);
    check(_fimagerectoverlap(t, 0, 0, 8, 8, 4, 4), 1);
    check(_fimagerectcollide(t, 0, 0, 0, 0, 0, 1, 1), 1);
    check(_fimagerectcollide(t, 0, 0, 0, 5, 0, 0, 10), 0);
    check(_fimagerectoverlap(t, 0, 0, 5, 0, 0, 10), 1);
    check(_fimagerectcollide(t, 0, 0, 0, 40, 0, 30, 16), 1);
    check(_fimagerectcollide(t, 0, 0, 0, 66, 0, 4, 16), 0);
    check(_fimagerectcollide(t, 0, 0, 0, 1, 0, 64, 16), 0);
    check(_fimagerectcollide(t, 0, 0, 0, 1, 0, 66, 16), 1);
    check(_fimagerectcollide(t, 10, 10, 0, 75, 15, 1, 1), 1);
    check(_fimagerectcollide(t, 10, 10, 0, 75, 16, 1, 1), 0);
    check(_fimagerectoverlap(t, 0, 0, 70, 0, 5, 5), 0);
    check(_fimagerectcollide(t, 0, 0, 0, -100, -100, 1000, 1000), 1);
    ran_to_end();
}
