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
        report(1 + 10 * filter, _fimagewidth(p));
        report(2 + 10 * filter, _fimageheight(p));
        report(3 + 10 * filter, _fimagexhandle(p));
        report(4 + 10 * filter, _fimageyhandle(p));
        report(5 + 10 * filter, sum_pixels(p) == before);
        _ffreeimage(p);
    }

    /* ScaleImage 2, 2 about handles (0, 0) and (5, 5); 1.5, 1 about (5, 5). */
    s = _fcreateimage(10, 10, 1);
    _fscaleimage(s, 2, 2);
    report(20, _fimagewidth(s));
    report(21, _fimageheight(s));
    report(22, _fimagexhandle(s));
    report(23, _fimageyhandle(s));
    _ffreeimage(s);
    s = _fcreateimage(10, 10, 1);
    _fhandleimage(s, 5, 5);
    _fscaleimage(s, 2, 2);
    report(24, _fimagewidth(s));
    report(25, _fimagexhandle(s));
    report(26, _fimageyhandle(s));
    _ffreeimage(s);
    s = _fcreateimage(10, 10, 1);
    _fhandleimage(s, 5, 5);
    _fscaleimage(s, 1.5f, 1);
    report(27, _fimagewidth(s));
    report(28, _fimageheight(s));
    report(29, _fimagexhandle(s));
    _ffreeimage(s);

    /* ScaleImage -1, 1 mirrors left to right (nearest pixel). */
    _ftformfilter(0);
    m = pattern(4, 1);
    _fscaleimage(m, -1, 1);
    report(30, _fimagewidth(m));
    report(31, _fimagexhandle(m));
    report(32, image_pixel(m, 0, 0, 0));
    report(33, image_pixel(m, 0, 3, 0));

    /* ResizeImage 64, 32 of a 32 x 32 image. */
    r = _fcreateimage(32, 32, 2);
    _fresizeimage(r, 64, 32);
    report(40, _fimagewidth(r));
    report(41, _fimageheight(r));

    /* RotateImage 90 of a 20 x 10 image about (0, 0): about 10 x 20, uncovered parts masked. */
    z = _fcreateimage(20, 10, 1);
    _fsetbuffer(_fimagebuffer(z, 0));
    _fclscolor(255, 255, 255);
    _fcls();
    _fclscolor(0, 0, 0);
    _fsetbuffer(_fbackbuffer());
    _fmaskimage(z, 255, 0, 255);
    _frotateimage(z, 90);
    report(50, _fimagewidth(z));
    report(51, _fimageheight(z));
    report(52, _fimagexhandle(z));
    report(53, _fimageyhandle(z));
    report(54, image_pixel(z, 0, _fimagewidth(z) / 2, _fimageheight(z) / 2));
    report(55, count_other(z, 0xFF00FF));

    /* A singular matrix with a bounding box: every pixel has the mask colour. */
    f = pattern(4, 4);
    _fmaskimage(f, 255, 0, 255);
    _ftformfilter(1);
    _ftformimage(f, 1, 1, 1, 1);
    report(60, _fimagewidth(f));
    report(61, _fimageheight(f));
    report(62, count_other(f, 0xFF00FF));
    _ftformfilter(0);
    _ftformimage(f, 2, 2, 1, 1);
    report(63, count_other(f, 0xFF00FF));

    /* Once another buffer is current, the image can be transformed. */
    _fsetbuffer(_fimagebuffer(r, 1));
    _fsetbuffer(_fbackbuffer());
    _frotateimage(r, 45);
    report(70, _fimagewidth(r) > 64);
}
