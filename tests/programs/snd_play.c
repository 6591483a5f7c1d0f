/* Plays "sound.wav" once the way the number in "case" chooses, and waits for its end; the test
 * measures what the audio device was given. */
#include "korva_sound.h"

void __MAIN(void) {
    int c = chosenCase();
    int s = _floadsound(S("sound.wav"));
    int copy;
    report(1, s != 0);
    switch (c) {
    case 1: /* as it is */
        break;
    case 2:
        _fsoundpan(s, -1.0f);
        break;
    case 3:
        _fsoundvolume(s, 0.5f);
        break;
    case 4:
        _fsoundpitch(s, 22050);
        break;
    case 5: /* looping: still playing long after the sound's length */
        _floopsound(s);
        _fdelay(2000);
        report(2, _fsoundplaying(s));
        _fstopsound(s);
        report(3, _fsoundplaying(s));
        _fdelay(100);
        return;
    case 6: /* paused and resumed: goes on where it stopped */
        _fplaysound(s);
        _fdelay(200);
        _fpausesound(s);
        report(2, _fsoundplaying(s));
        _fdelay(200);
        _fresumesound(s);
        report(3, _fsoundplaying(s));
        waitSound(s);
        report(4, _fsoundplaying(s));
        _fdelay(100);
        return;
    case 7: /* stopped and resumed: starts again */
        _fplaysound(s);
        _fdelay(200);
        _fstopsound(s);
        report(2, _fsoundplaying(s));
        _fdelay(200);
        _fresumesound(s);
        waitSound(s);
        report(4, _fsoundplaying(s));
        _fdelay(100);
        return;
    case 8: /* a copy plays on after its source is freed */
        copy = _fcopysound(s);
        _fplaysound(copy);
        _ffreesound(s);
        report(2, _fsoundplaying(copy));
        waitSound(copy);
        report(3, _fsoundplaying(copy));
        _ffreesound(copy);
        _fdelay(100);
        return;
    case 9: /* played twice: the second PlaySound starts again from the beginning */
        _fplaysound(s);
        _fdelay(200);
        _fplaysound(s);
        waitSound(s);
        report(4, _fsoundplaying(s));
        _fdelay(100);
        return;
    }
    _fplaysound(s);
    report(2, _fsoundplaying(s));
    waitSound(s);
    report(3, _fsoundplaying(s));
    _fdelay(100);
}
