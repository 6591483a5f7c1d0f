/* Display depths: colours read back in a 16-bit and a 32-bit mode, and the depth chosen for 0.
 * The number in "case" tells how the test runs the program: 1 full screen, where the buffers take
 * the depth asked for (16 bits: 5-6-5), 2 in a window, where they are 32-bit. */
#include "korva_files.h"
#include "korva_gfx.h"

void __MAIN(void) {
    int fullScreen = chosenCase() == 1;
    _fgraphics(640, 480, 16);
    /* White, as the buffer keeps it. */
    check(_fcolorred(), fullScreen ? 248 : 255);
    check(_fcolorgreen(), fullScreen ? 252 : 255);
    check(_fcolorblue(), fullScreen ? 248 : 255);
    check(_fgraphicsdepth(), 16);
    _fgraphics(800, 600, 32);
    check(_fcolorred(), 255);
    check(_fgraphicsdepth(), 32);
    _fgraphics(640, 480, 0);
    check(_fgraphicsdepth(), fullScreen ? 16 : 0);
    _fflip(1);
    _fflip(0);
    check(_fgraphicswidth(), 640);
    ran_to_end();
}
