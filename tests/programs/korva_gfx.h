/* Graphics commands as compiled programs call them: display, drawing state, 2D primitives, fonts
 * and text, modes and capabilities. */
#ifndef KORVA_GFX_H
#define KORVA_GFX_H

#include "korva.h"

void _fgraphics(int width, int height, int depth);
void _fendgraphics(void);
int _ffrontbuffer(void);
int _fbackbuffer(void);
int _fgraphicswidth(void);
int _fgraphicsheight(void);
int _fgraphicsdepth(void);
int _fscanline(void);
void _fvwait(int frames);
void _fflip(int vwait);

void _forigin(int x, int y);
void _fviewport(int x, int y, int width, int height);
void _fcolor(int red, int green, int blue);
void _fclscolor(int red, int green, int blue);
void _fsetbuffer(int buffer);
int _fgraphicsbuffer(void);
int _fcolorred(void);
int _fcolorgreen(void);
int _fcolorblue(void);

void _fcls(void);
void _fplot(int x, int y);
void _frect(int x, int y, int width, int height, int solid);
void _foval(int x, int y, int width, int height, int solid);
void _fline(int x1, int y1, int x2, int y2);
void _fgetcolor(int x, int y);

int _floadfont(RtString *fontname, int height, int bold, int italic, int underline);
void _ffreefont(int font);
void _fsetfont(int font);
int _ffontwidth(void);
int _ffontheight(void);
int _fstringwidth(RtString *string);
int _fstringheight(RtString *string);
void _ftext(int x, int y, RtString *text, int centre_x, int centre_y);

int _ffindgfxmode(int width, int height, int depth);
int _fgfxmodeexists(int width, int height, int depth);
int _fcountgfxmodes(void);
int _fgfxmodewidth(int mode);
int _fgfxmodeheight(int mode);
int _fgfxmodedepth(int mode);
int _favailvidmem(void);
int _ftotalvidmem(void);
int _fgfxcaps(void);
void _fwantgfxcaps(int caps);

/* The RGB colour of a pixel of the current buffer, read with GetColor (which makes it the
 * current colour). */
static int pixel_at(int x, int y) {
    _fgetcolor(x, y);
    return (_fcolorred() << 16) | (_fcolorgreen() << 8) | _fcolorblue();
}

/* Bit x set for every pixel of row y (x < width) that is not black. */
static int row_bits(int y, int width) {
    int bits = 0;
    int x;
    for (x = 0; x < width; ++x)
        if (pixel_at(x, y))
            bits |= 1 << x;
    return bits;
}

/* Checks rows 0..count-1 of the current buffer's top-left corner, `width` pixels wide, against
 * the bit masks `rows` (bit x set for a pixel that is not black), the checks standing for line
 * `line`; then clears the buffer and makes white current again. */
static void check_rows_at(int line, int width, const int *rows, int count) {
    int y;
    for (y = 0; y < count; ++y)
        check_item(line, y, row_bits(y, width), rows[y]);
    _fcls();
    _fcolor(255, 255, 255);
}
/* check_rows(width, row 0, row 1, ...): the rows listed, from the top. */
#define check_rows(width, ...) \
    check_rows_at(__LINE__, (width), (const int[]){__VA_ARGS__}, sizeof((int[]){__VA_ARGS__}) / sizeof(int))

#endif
