/* A Korva program that draws: bouncing shapes and text, drawn into the back buffer and shown with
 * Flip at 60 frames a second, for twenty seconds (or until the window is closed). The buffers are
 * as large as the runtime's window, so each pixel shows as one. */
#include "korva.h"
#include "korva_cmds.h"
#include "korva_gfx.h"

#define BALLS 6
#define W 320
#define H 320

void __MAIN(void) {
    int x[BALLS], y[BALLS], dx[BALLS], dy[BALLS];
    int i, frame = 0;
    int timer, start, font;

    _fapptitle(S("Korva Basic shapes"));
    _fgraphics(W, H, 0);
    _fsetbuffer(_fbackbuffer());
    font = _floadfont(S("arial"), 24, 1, 0, 0);
    for (i = 0; i < BALLS; ++i) {
        x[i] = 20 + 45 * i;
        y[i] = 40 + 35 * i;
        dx[i] = 2 + i % 3;
        dy[i] = 3 - i % 2;
    }
    timer = _fcreatetimer(60);
    start = _fmillisecs();
    while (_fmillisecs() - start < 20000) {
        _fclscolor(16, 24, 48);
        _fcls();
        _fcolor(40, 60, 110);
        for (i = 0; i < W; i += 20)
            _fline(i, 0, i, H);
        for (i = 0; i < H; i += 20)
            _fline(0, i, W, i);
        for (i = 0; i < BALLS; ++i) {
            x[i] += dx[i];
            y[i] += dy[i];
            if (x[i] < 0 || x[i] > W - 40)
                dx[i] = -dx[i];
            if (y[i] < 30 || y[i] > H - 60)
                dy[i] = -dy[i];
            _fcolor(80 + 30 * i, 255 - 30 * i, 120 + 20 * i);
            if (i % 2)
                _foval(x[i], y[i], 40, 40, 1);
            else
                _frect(x[i], y[i], 40, 30, 0);
        }
        _fsetfont(font);
        _fcolor(255, 220, 64);
        _ftext(W / 2, 4, S("Korva Basic"), 1, 0);
        _fcolor(255, 255, 255);
        _ftext(4, H - 20, __kvStrConcat(S("frame "), __kvStrFromInt(++frame)), 0, 0);
        _fflip(0);
        _fwaittimer(timer);
    }
}
