/* Image commands as compiled programs call them: images, image drawing, collision tests,
 * transforms, and buffer load and save. */
#ifndef KORVA_IMG_H
#define KORVA_IMG_H

#include "korva_gfx.h"

int _floadimage(RtString *bmpfile);
int _floadanimimage(RtString *bmpfile, int cellwidth, int cellheight, int first, int count);
int _fcreateimage(int width, int height, int frames);
int _fcopyimage(int image);
void _ffreeimage(int image);
int _fsaveimage(int image, RtString *bmpfile, int frame);
/* The handle given here is a buffer that _fsetbuffer accepts; the helpers below draw into and read
   from one frame of an image this way. */
int _fimagebuffer(int image, int frame);
void _fmaskimage(int image, int red, int green, int blue);
void _fhandleimage(int image, int x, int y);
void _fmidhandle(int image);
void _fautomidhandle(int enable);
int _fimagewidth(int image);
int _fimageheight(int image);
int _fimagexhandle(int image);
int _fimageyhandle(int image);

void _fdrawimage(int image, int x, int y, int frame);
void _fdrawblock(int image, int x, int y, int frame);
void _ftileimage(int image, int x, int y, int frame);
void _ftileblock(int image, int x, int y, int frame);
void _fdrawimagerect(int image, int x, int y, int rect_x, int rect_y, int rect_width, int rect_height, int frame);
void _fdrawblockrect(int image, int x, int y, int rect_x, int rect_y, int rect_width, int rect_height, int frame);
void _fgrabimage(int image, int x, int y, int frame);

int _frectsoverlap(int x1, int y1, int width1, int height1, int x2, int y2, int width2, int height2);
int _fimagesoverlap(int image1, int x1, int y1, int image2, int x2, int y2);
int _fimagerectoverlap(int image, int x, int y, int rect_x, int rect_y, int rect_width, int rect_height);
int _fimagescollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2);
int _fimagerectcollide(int image, int x, int y, int frame, int rect_x, int rect_y, int rect_width, int rect_height);

void _ftformimage(int image, float a, float b, float c, float d);
void _fscaleimage(int image, float xscale, float yscale);
void _fresizeimage(int image, float width, float height);
void _frotateimage(int image, float angle);
void _ftformfilter(int enable);

int _floadbuffer(int buffer, RtString *bmpfile);
int _fsavebuffer(int buffer, RtString *bmpfile);

/* Draws into the image's frame with the buffer commands; the back buffer is current afterwards. */
static void paint_pixel(int image, int frame, int x, int y, int red, int green, int blue) {
    /* Drawing goes to the current buffer, so the frame's buffer is made current first; the colour
       set here stays current after the call. */
    _fsetbuffer(_fimagebuffer(image, frame));
    _fcolor(red, green, blue);
    _fplot(x, y);
    /* The back buffer is made current again even when another buffer was current before the call. */
    _fsetbuffer(_fbackbuffer());
}

/* The RGB colour of pixel (x, y) of a frame. */
static int image_pixel(int image, int frame, int x, int y) {
    /* Holds the colour as 0xRRGGBB from pixel_at: red 255, green 128, blue 0 gives 0xFF8000. */
    int c;
    /* pixel_at reads with GetColor, so the pixel's colour becomes the current colour and stays so
       afterwards; a caller that draws next must set its colour again. */
    _fsetbuffer(_fimagebuffer(image, frame));
    c = pixel_at(x, y);
    _fsetbuffer(_fbackbuffer());
    return c;
}

#endif
