/* Drawing state and buffers in a windowed 640 x 480 mode: viewports, Cls, colours read back,
 * front and back buffers on Flip, the display queries. */
#include "korva_gfx.h"

void __MAIN(void) {
    int front, back;
    report(1, _ffrontbuffer());
    _fgraphics(640, 480, 0);
    report(2, _fgraphicswidth());
    report(3, _fgraphicsheight());
    report(4, _fgraphicsdepth());

    /* Viewport -10,-10,50,50 is (0, 0, 40, 40). */
    _fclscolor(255, 0, 0);
    _fviewport(-10, -10, 50, 50);
    _fcls();
    _fviewport(0, 0, 640, 480);
    report(10, pixel_at(39, 39));
    report(11, pixel_at(40, 39));
    report(12, pixel_at(39, 40));
    /* Viewport 600,400,100,100 is (600, 400, 640, 480). */
    _fclscolor(0, 255, 0);
    _fviewport(600, 400, 100, 100);
    _fcls();
    _fviewport(0, 0, 640, 480);
    report(13, pixel_at(600, 400));
    report(14, pixel_at(639, 479));
    report(15, pixel_at(599, 479));
    /* Viewport 10,10,-5,20 is empty: Cls fills nothing. */
    _fclscolor(0, 0, 0);
    _fcls();
    _fclscolor(0, 0, 255);
    _fviewport(10, 10, -5, 20);
    _fcls();
    _fviewport(0, 0, 640, 480);
    report(16, pixel_at(10, 10));
    /* GetColor outside the viewport leaves the colour as it was. */
    _fcolor(1, 2, 3);
    _fviewport(0, 0, 10, 10);
    _fgetcolor(20, 20);
    report(17, (_fcolorred() << 16) | (_fcolorgreen() << 8) | _fcolorblue());

    /* Colours read back from a 32-bit buffer. */
    _fcolor(255, 255, 255);
    report(20, _fcolorred());
    report(21, _fcolorgreen());
    report(22, _fcolorblue());
    /* Components spill into their neighbours before the channels are kept. */
    _fcolor(0, 256, 0);
    report(23, (_fcolorred() << 16) | (_fcolorgreen() << 8) | _fcolorblue());

    /* SetBuffer resets the origin and the viewport; a windowed Flip exchanges the handles and
     * the current buffer keeps its role. */
    front = _ffrontbuffer();
    back = _fbackbuffer();
    report(30, front != 0 && back != 0 && front != back);
    _fsetbuffer(back);
    _fflip(0);
    report(31, _ffrontbuffer() == back);
    report(32, _fbackbuffer() == front);
    report(33, _fgraphicsbuffer() == front);

    report(40, _fgfxcaps());
    report(41, _fcountgfxmodes() > 0);
    report(42, _fgfxmodewidth(0));
    report(43, _fgfxmodewidth(_fcountgfxmodes() + 1));
    report(44, _ffindgfxmode(640, 480, 0));
    report(45, _fgfxmodeexists(640, 480, 16));
    report(46, _fgfxmodeexists(640, 480, 32));
    report(47, _ftotalvidmem() > 0 && _favailvidmem() > 0);
    _fvwait(0);
    _fvwait(1);

    _fendgraphics();
    report(50, _ffrontbuffer());
    report(51, _fbackbuffer());
    _fendgraphics();
}
