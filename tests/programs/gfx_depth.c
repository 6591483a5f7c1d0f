/* Display depths: colours read back in a 16-bit and a 32-bit mode, and the depth chosen for 0. */
#include "korva_gfx.h"

void __MAIN(void) {
    _fgraphics(640, 480, 16);
    report(1, _fcolorred());
    report(2, _fcolorgreen());
    report(3, _fcolorblue());
    report(4, _fgraphicsdepth());
    _fgraphics(800, 600, 32);
    report(5, _fcolorred());
    report(6, _fgraphicsdepth());
    _fgraphics(640, 480, 0);
    report(7, _fgraphicsdepth());
    _fflip(1);
    _fflip(0);
    report(8, _fgraphicswidth());
}
