/* A windowed 640 x 480 picture shown on a real display: red, with a green left half and a blue
 * bottom-right quarter, drawn into the back buffer and flipped; then the program stops until its
 * window is closed. */
#include "korva_gfx.h"

void __MAIN(void) {
    _fgraphics(640, 480, 0);
    _fsetbuffer(_fbackbuffer());
    _fclscolor(255, 0, 0);
    _fcls();
    _fcolor(0, 255, 0);
    _frect(0, 0, 320, 480, 1);
    _fcolor(0, 0, 255);
    _frect(320, 240, 320, 240, 1);
    _fflip(1);
    _fstop();
}
