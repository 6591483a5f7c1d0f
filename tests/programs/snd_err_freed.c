/* A freed sound is not a sound any more. */
#include "korva_sound.h"

void __MAIN(void) {
    int s = _floadsound(S("sound.wav"));
    _ffreesound(0);
    _ffreesound(s);
    report(1, 1);
    _fplaysound(s);
    report(2, 2);
}
