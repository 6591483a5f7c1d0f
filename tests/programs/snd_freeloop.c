/* Frees sounds while they play, thousands of times: copies that share the sample memory, and
 * whole sounds whose memory goes with them. */
#include "korva_sound.h"

void __MAIN(void) {
    int s = _floadsound(S("sound.wav"));
    int i, copy, other;
    check(s != 0, 1);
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
    /* the source itself, playing, with copies of it playing: the copy plays on for a few blocks of
     * the device */
    copy = _fcopysound(s);
    _fplaysound(copy);
    _ffreesound(s);
    waitDevice(deviceFrames(), 2048);
    _ffreesound(copy);
    check(i, 4000);
    ran_to_end();
}
