/* Image transforms: identity, scales about the handle, mirror, resize, rotation by 90 degrees,
 * a singular matrix, an image buffer in use. */
#include "korva_img.h"

static int sum_pixels(int image) {
    int x, y, sum = 0;
    _fsetbuffer(_fimagebuffer(image, 0));
    for (y = 0; y < _fimageheight(image); ++y)
        for (x = 0; x < _fimagewidth(image); ++x)
            sum += pixel_at(x, y) * (x + 3 * y + 1);
    _fsetbuffer(_fbackbuffer());
    return sum;
}

/* Number of pixels of the frame whose colour is not `rgb`. */
static int count_other(int image, int rgb) {
    int x, y, n = 0;
    _fsetbuffer(_fimagebuffer(image, 0));
    for (y = 0; y < _fimageheight(image); ++y)
        for (x = 0; x < _fimagewidth(image); ++x)
            n += pixel_at(x, y) != rgb;
    _fsetbuffer(_fbackbuffer());
    return n;
}

static int pattern(int width, int height) {
    int image = _fcreateimage(width, height, 1);
    int x, y;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            paint_pixel(image, 0, x, y, 10 * x + 5, 20 * y + 5, 77);
    return image;
}

void __MAIN(void) {
    int p, before, s, m, r, z, f, filter;
    _fgraphics(64, 64, 0);
    _fsetbuffer(_fbackbuffer());

    /* The identity leaves pixels, size and handle as they were, filtered or not. */
    for (filter = 0; filter < 2; ++filter) {
        _ftformfilter(filter);
        p = pattern(4, 3);
        _fhandleimage(p, 1, 2);
        before = sum_pixels(p);
        _ftformimage(p, 1, 0, 0, 1);
        check(_fimagewidth(p), 4);
        check(_fimageheight(p), 3);
        check(_fimagexhandle(p), 1);
        check(_fimageyhandle(p), 2);
        check(sum_pixels(p) == before, 1);
        _ffreeimage(p);
    }

    /* ScaleImage 2, 2 about handles (0, 0) and (5, 5); 1.5, 1 about (5, 5). */
    s = _fcreateimage(10, 10, 1);
    _fscaleimage(s, 2, 2);
    check(_fimagewidth(s), 20);
    check(_fimageheight(s), 20);
    check(_fimagexhandle(s), 0);
    check(_fimageyhandle(s), 0);
    _ffreeimage(s);
    s = _fcreateimage(10, 10, 1);
    _fhandleimage(s, 5, 5);
    _fscaleimage(s, 2, 2);
    check(_fimagewidth(s), 20);
    check(_fimagexhandle(s), 10);
    check(_fimageyhandle(s), 10);
    _ffreeimage(s);
    s = _fcreateimage(10, 10, 1);
    _fhandleimage(s, 5, 5);
    _fscaleimage(s, 1.5f, 1);
    check(_fimagewidth(s), 16);
    check(_fimageheight(s), 10);
    check(_fimagexhandle(s), 8);
    _ffreeimage(s);

    /* ScaleImage -1, 1 mirrors left to right (nearest pixel). */
    _ftformfilter(0);
    m = pattern(4, 1);
    _fscaleimage(m, -1, 1);
    check(_fimagewidth(m), 4);
    check(_fimagexhandle(m), 4);
    check(image_pixel(m, 0, 0, 0), 0x23054D);
    check(image_pixel(m, 0, 3, 0), 0x05054D);

    /* ResizeImage 64, 32 of a 32 x 32 image. */
    r = _fcreateimage(32, 32, 2);
    _fresizeimage(r, 64, 32);
    check(_fimagewidth(r), 64);
    check(_fimageheight(r), 32);

    /* RotateImage 90 of a 20 x 10 image about (0, 0): 11 x 21 with handle (11, 1), as the
     * single-precision cosine of -90 degrees is not 0 and two corners land a hair past whole
     * pixels; the 200 pixels of the source are all there and the rest is the mask colour. */
    z = _fcreateimage(20, 10, 1);
    _fsetbuffer(_fimagebuffer(z, 0));
    _fclscolor(255, 255, 255);
    _fcls();
    _fclscolor(0, 0, 0);
    _fsetbuffer(_fbackbuffer());
    _fmaskimage(z, 255, 0, 255);
    _frotateimage(z, 90);
    check(_fimagewidth(z), 11);
    check(_fimageheight(z), 21);
    check(_fimagexhandle(z), 11);
    check(_fimageyhandle(z), 1);
    check(image_pixel(z, 0, _fimagewidth(z) / 2, _fimageheight(z) / 2), 0xFFFFFF);
    check(count_other(z, 0xFF00FF), 200);

    /* A singular matrix with a bounding box: every pixel has the mask colour. */
    f = pattern(4, 4);
    _fmaskimage(f, 255, 0, 255);
    _ftformfilter(1);
    _ftformimage(f, 1, 1, 1, 1);
    check(_fimagewidth(f), 8);
    check(_fimageheight(f), 8);
    check(count_other(f, 0xFF00FF), 0);
    _ftformfilter(0);
    _ftformimage(f, 2, 2, 1, 1);
    check(count_other(f, 0xFF00FF), 0);

    /* Once another buffer is current, the image can be transformed. */
    _fsetbuffer(_fimagebuffer(r, 1));
    _fsetbuffer(_fbackbuffer());
    _frotateimage(r, 45);
    check(_fimagewidth(r) > 64, 1);
    ran_to_end();
}
