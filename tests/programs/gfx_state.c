/* Drawing state and buffers in a windowed 640 x 480 mode: viewports, Cls, colours read back,
 * front and back buffers on Flip, the display queries. */
#include "korva_gfx.h"

void __MAIN(void) {
    int front, back;
    check(_ffrontbuffer(), 0);
    _fgraphics(640, 480, 0);
    check(_fgraphicswidth(), 640);
    check(_fgraphicsheight(), 480);
    check(_fgraphicsdepth(), 0);

    /* Viewport -10,-10,50,50 is (0, 0, 40, 40). */
    _fclscolor(255, 0, 0);
    _fviewport(-10, -10, 50, 50);
    _fcls();
    _fviewport(0, 0, 640, 480);
    check(pixel_at(39, 39), 0xFF0000);
    check(pixel_at(40, 39), 0);
    check(pixel_at(39, 40), 0);
    /* Viewport 600,400,100,100 is (600, 400, 640, 480). */
    _fclscolor(0, 255, 0);
    _fviewport(600, 400, 100, 100);
    _fcls();
    _fviewport(0, 0, 640, 480);
    check(pixel_at(600, 400), 0x00FF00);
    check(pixel_at(639, 479), 0x00FF00);
    check(pixel_at(599, 479), 0);
    /* Viewport 10,10,-5,20 is empty: Cls fills nothing. */
    _fclscolor(0, 0, 0);
    _fcls();
    _fclscolor(0, 0, 255);
    _fviewport(10, 10, -5, 20);
    _fcls();
    _fviewport(0, 0, 640, 480);
    check(pixel_at(10, 10), 0);
    /* GetColor outside the viewport leaves the colour as it was. */
    _fcolor(1, 2, 3);
    _fviewport(0, 0, 10, 10);
    _fgetcolor(20, 20);
    check((_fcolorred() << 16) | (_fcolorgreen() << 8) | _fcolorblue(), 0x010203);

    /* Colours read back from a 32-bit buffer. */
    _fcolor(255, 255, 255);
    check(_fcolorred(), 255);
    check(_fcolorgreen(), 255);
    check(_fcolorblue(), 255);
    /* Components spill into their neighbours before the channels are kept. */
    _fcolor(0, 256, 0);
    check((_fcolorred() << 16) | (_fcolorgreen() << 8) | _fcolorblue(), 0x010000);

    /* SetBuffer resets the origin and the viewport; a windowed Flip exchanges the handles and
     * the current buffer keeps its role. */
    front = _ffrontbuffer();
    back = _fbackbuffer();
    check(front != 0 && back != 0 && front != back, 1);
    _fsetbuffer(back);
    _fflip(0);
    check(_ffrontbuffer() == back, 1);
    check(_fbackbuffer() == front, 1);
    check(_fgraphicsbuffer() == front, 1);

    check(_fgfxcaps(), 7);
    check(_fcountgfxmodes() > 0, 1);
    check(_fgfxmodewidth(0), 0);
    check(_fgfxmodewidth(_fcountgfxmodes() + 1), 0);
    check(_ffindgfxmode(640, 480, 0), 0);
    check(_fgfxmodeexists(640, 480, 16), 1);
    check(_fgfxmodeexists(640, 480, 32), 1);
    check(_ftotalvidmem() > 0 && _favailvidmem() > 0, 1);
    _fvwait(0);
    _fvwait(1);

    _fendgraphics();
    check(_ffrontbuffer(), 0);
    check(_fbackbuffer(), 0);
    _fendgraphics();
    ran_to_end();
}
