/* Frees sounds while they play, thousands of times: copies that share the sample memory, and
 * whole sounds whose memory goes with them. */
#include "korva_sound.h"

void __MAIN(void) {
    int s = _floadsound(S("sound.wav"));
    int i, copy, other;
    report(1, s != 0);
    _floopsound(s);
    for (i = 0; i < 4000; ++i) {
        copy = _fcopysound(s);
        _fsoundpitch(copy, 30000 + i);
        _floopsound(copy);
        if (i % 3 == 0)
            _fdelay(0);
        _ffreesound(copy);
        if (i % 20 == 0) {
            other = _floadsound(S("sound.wav"));
            _fplaysound(other);
            _ffreesound(other);
        }
    }
    /* the source itself, playing, with copies of it playing */
    copy = _fcopysound(s);
    _fplaysound(copy);
    _ffreesound(s);
    _fdelay(20);
    _ffreesound(copy);
    report(2, i);
}
