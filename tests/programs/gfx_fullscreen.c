/* A full-screen picture on a display that offers none of the classic modes: case 1 is 640 x 480
 * at 16 bits, case 2 is 800 x 600 at 32 bits, case 3 is 640 x 400 at 16 bits (narrower than the
 * display: black bars above and below). Red with a white top-left quarter; then the program stops
 * until its window is closed.
 * Cases 4 and 5 leave the depth to the runtime (0): 320 x 240 and 640 x 400, filled with 8 x 8
 * blocks in the eight colours whose channels are 0 or 255, block (bx, by) of colour number
 * (bx + 2 * by) % 8 (bit 0 red, bit 1 green, bit 2 blue); the title then says "shown" and the depth
 * chosen. */
#include "korva_files.h"
#include "korva_gfx.h"

static void blocks(int w, int h) {
    int bx, by;
    _fgraphics(w, h, 0);
    _fsetbuffer(_fbackbuffer());
    for (by = 0; by < h / 8; ++by)
        for (bx = 0; bx < w / 8; ++bx) {
            int c = (bx + 2 * by) % 8;
            _fcolor(c & 1 ? 255 : 0, c & 2 ? 255 : 0, c & 4 ? 255 : 0);
            _frect(bx * 8, by * 8, 8, 8, 1);
        }
    _fflip(0);
    _fapptitle(__kvStrConcat(S("shown "), __kvStrFromInt(_fgraphicsdepth())));
    _fstop();
}

void __MAIN(void) {
    int n = chosenCase();
    int w = n == 2 ? 800 : 640, h = n == 2 ? 600 : n == 3 ? 400 : 480;
    if (n == 4 || n == 5) {
        blocks(n == 4 ? 320 : 640, n == 4 ? 240 : 400);
        return;
    }
    _fgraphics(w, h, n == 2 ? 32 : 16);
    _fsetbuffer(_fbackbuffer());
    _fclscolor(255, 0, 0);
    _fcls();
    _frect(0, 0, w / 2, h / 2, 1);
    _fflip(0);
    _fstop();
}
