/* Images from a compiled program: sizes and handles, auto mid-handle, copies, mask colours, frames
 * as buffers, freeing. */
#include "korva_img.h"

/* Fills a whole frame with a colour through its buffer. */
static void fill_frame(int image, int frame, int red, int green, int blue) {
    _fsetbuffer(_fimagebuffer(image, frame));
    _fclscolor(red, green, blue);
    _fcls();
    _fclscolor(0, 0, 0);
    _fsetbuffer(_fbackbuffer());
}

void __MAIN(void) {
    int a, b, c, d, e, f, m;
    _fgraphics(64, 64, 0);
    _fsetbuffer(_fbackbuffer());

    a = _fcreateimage(33, 17, 1);
    check(_fimagewidth(a), 33);
    check(_fimageheight(a), 17);
    check(_fimagexhandle(a), 0);
    check(_fimageyhandle(a), 0);
    check(image_pixel(a, 0, 32, 16), 0); /* new frames are black */

    /* Auto mid-handle affects the images made while it is on. */
    _fautomidhandle(1);
    b = _fcreateimage(33, 17, 1);
    _fautomidhandle(0);
    check(_fimagexhandle(b), 16);
    check(_fimageyhandle(b), 8);
    _fmidhandle(a);
    check(_fimagexhandle(a), 16);
    check(_fimageyhandle(a), 8);
    /* A copy keeps the source's handle even with auto mid-handle on. */
    _fhandleimage(a, 5, 7);
    _fautomidhandle(1);
    c = _fcopyimage(a);
    _fautomidhandle(0);
    check(_fimagexhandle(c), 5);
    check(_fimageyhandle(c), 7);
    _fhandleimage(a, -3, 100);
    check(_fimagexhandle(a), -3);
    check(_fimageyhandle(a), 100);

    /* A copy is independent of its source, both ways. */
    paint_pixel(a, 0, 0, 0, 255, 0, 0);
    c = _fcopyimage(a);
    paint_pixel(a, 0, 0, 0, 0, 255, 0);
    paint_pixel(c, 0, 1, 0, 0, 0, 255);
    check(image_pixel(c, 0, 0, 0), 0xFF0000);
    check(image_pixel(a, 0, 0, 0), 0x00FF00);
    check(image_pixel(a, 0, 1, 0), 0);

    /* Mask colours: 255,0,255 leaves magenta out; 256,0,0 is black. A copy keeps the mask. */
    e = _fcreateimage(4, 1, 1);
    paint_pixel(e, 0, 0, 0, 255, 0, 255);
    paint_pixel(e, 0, 2, 0, 10, 20, 30);
    paint_pixel(e, 0, 3, 0, 10, 20, 30);
    _fmaskimage(e, 255, 0, 255);
    _fclscolor(1, 2, 3);
    _fcls();
    _fdrawimage(e, 0, 0, 0);
    check(pixel_at(0, 0), 0x010203);
    check(pixel_at(1, 0), 0);
    check(pixel_at(2, 0), 0x0A141E);
    m = _fcopyimage(e);
    _fcls();
    _fdrawimage(m, 0, 0, 0);
    check(pixel_at(0, 0), 0x010203);
    _fmaskimage(e, 256, 0, 0);
    _fcls();
    _fdrawimage(e, 0, 0, 0);
    check(pixel_at(0, 0), 0xFF00FF);
    check(pixel_at(1, 0), 0x010203);

    /* Frames are separate buffers. */
    f = _fcreateimage(4, 4, 3);
    check(_fimagebuffer(f, 0) != _fimagebuffer(f, 1) && _fimagebuffer(f, 1) != _fimagebuffer(f, 2), 1);
    fill_frame(f, 2, 0, 0, 200);
    check(image_pixel(f, 1, 3, 3), 0);
    check(image_pixel(f, 2, 3, 3), 0x0000C8);

    /* An image whose frame was the current buffer can be freed once another buffer is current
     * (no runtime error: the program goes on to its end). */
    _fsetbuffer(_fimagebuffer(f, 2));
    _fsetbuffer(_fbackbuffer());
    _ffreeimage(f);

    /* A missing file gives 0. */
    check(_floadimage(S("missing.png")), 0);
    check(_floadanimimage(S("missing.png"), 8, 8, 0, 1), 0);
    d = _fcreateimage(65535, 1, 1);
    check(_fimagewidth(d), 65535);
    _ffreeimage(d);
    ran_to_end();
}
