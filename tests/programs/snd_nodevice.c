/* Without an audio device every sound command does nothing and the loading ones return 0; the
 * program runs to its end. */
#include "korva_sound.h"

void __MAIN(void) {
    int s = _floadsound(S("sound.wav"));
    check(s, 0);
    check(_fcopysound(12345), 0);
    _fplaysound(12345);
    _floopsound(12345);
    _fsoundvolume(12345, 0.5f);
    _fsoundpan(12345, 1.0f);
    _fsoundpitch(12345, 1000);
    _fpausesound(12345);
    _fresumesound(12345);
    _fstopsound(12345);
    check(_fsoundplaying(12345), 0);
    _ffreesound(12345);
    _ffreesound(0);
    _fruntimestats();
    ran_to_end();
}
