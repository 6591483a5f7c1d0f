/* A full-screen picture on a display that offers none of the classic modes: case 1 is 640 x 480
 * at 16 bits, case 2 is 800 x 600 at 32 bits, case 3 is 640 x 400 at 16 bits (narrower than the
 * display: black bars above and below). Red with a white top-left quarter; then the program stops
 * until its window is closed. */
#include "korva_files.h"
#include "korva_gfx.h"

void __MAIN(void) {
    int n = chosenCase();
    int w = n == 2 ? 800 : 640, h = n == 2 ? 600 : n == 3 ? 400 : 480;
    _fgraphics(w, h, n == 2 ? 32 : 16);
    _fsetbuffer(_fbackbuffer());
    _fclscolor(255, 0, 0);
    _fcls();
    _frect(0, 0, w / 2, h / 2, 1);
    _fflip(0);
    _fstop();
}
