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
    report(1, _fimagewidth(a));
    report(2, _fimageheight(a));
    report(3, _fimagexhandle(a));
    report(4, _fimageyhandle(a));
    report(5, image_pixel(a, 0, 32, 16)); /* new frames are black */

    /* Auto mid-handle affects the images made while it is on. */
    _fautomidhandle(1);
    b = _fcreateimage(33, 17, 1);
    _fautomidhandle(0);
    report(10, _fimagexhandle(b));
    report(11, _fimageyhandle(b));
    _fmidhandle(a);
    report(12, _fimagexhandle(a));
    report(13, _fimageyhandle(a));
    /* A copy keeps the source's handle even with auto mid-handle on. */
    _fhandleimage(a, 5, 7);
    _fautomidhandle(1);
    c = _fcopyimage(a);
    _fautomidhandle(0);
    report(14, _fimagexhandle(c));
    report(15, _fimageyhandle(c));
    _fhandleimage(a, -3, 100);
    report(16, _fimagexhandle(a));
    report(17, _fimageyhandle(a));

    /* A copy is independent of its source, both ways. */
    paint_pixel(a, 0, 0, 0, 255, 0, 0);
    c = _fcopyimage(a);
    paint_pixel(a, 0, 0, 0, 0, 255, 0);
    paint_pixel(c, 0, 1, 0, 0, 0, 255);
    report(20, image_pixel(c, 0, 0, 0));
    report(21, image_pixel(a, 0, 0, 0));
    report(22, image_pixel(a, 0, 1, 0));

    /* Mask colours: 255,0,255 leaves magenta out; 256,0,0 is black. A copy keeps the mask. */
    e = _fcreateimage(4, 1, 1);
    paint_pixel(e, 0, 0, 0, 255, 0, 255);
    paint_pixel(e, 0, 2, 0, 10, 20, 30);
    paint_pixel(e, 0, 3, 0, 10, 20, 30);
    _fmaskimage(e, 255, 0, 255);
    _fclscolor(1, 2, 3);
    _fcls();
    _fdrawimage(e, 0, 0, 0);
    report(30, pixel_at(0, 0));
    report(31, pixel_at(1, 0));
    report(32, pixel_at(2, 0));
    m = _fcopyimage(e);
    _fcls();
    _fdrawimage(m, 0, 0, 0);
    report(33, pixel_at(0, 0));
    _fmaskimage(e, 256, 0, 0);
    _fcls();
    _fdrawimage(e, 0, 0, 0);
    report(34, pixel_at(0, 0));
    report(35, pixel_at(1, 0));

    /* Frames are separate buffers. */
    f = _fcreateimage(4, 4, 3);
    report(40, _fimagebuffer(f, 0) != _fimagebuffer(f, 1) && _fimagebuffer(f, 1) != _fimagebuffer(f, 2));
    fill_frame(f, 2, 0, 0, 200);
    report(41, image_pixel(f, 1, 3, 3));
    report(42, image_pixel(f, 2, 3, 3));

    /* An image whose frame was the current buffer can be freed once another buffer is current. */
    _fsetbuffer(_fimagebuffer(f, 2));
    _fsetbuffer(_fbackbuffer());
    _ffreeimage(f);
    report(43, 1);

    /* A missing file gives 0. */
    report(50, _floadimage(S("missing.png")));
    report(51, _floadanimimage(S("missing.png"), 8, 8, 0, 1));
    d = _fcreateimage(65535, 1, 1);
    report(52, _fimagewidth(d));
    _ffreeimage(d);
}
