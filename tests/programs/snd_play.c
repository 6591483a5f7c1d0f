/* Plays "sound.wav" once the way the number in "case" chooses, and waits for its end; the test
 * measures what the audio device was given. Where a sound has to play for a while (or pause for a
 * while), the program waits until the device has played that many frames. A case ends once its
 * sound has stopped playing: the mixer has then handed the last frames to the device, which
 * plays every block it was handed before it closes at the program's end. */
#include "korva_sound.h"

/* Long enough for the device to have played part of the 44100-frame ramp whatever blocks it
 * takes, and to leave a silent gap in what it played. */
#define A_WHILE 8192

static void play(void) {
    int c = chosenCase();
    int s = _floadsound(S("sound.wav"));
    int copy, start;
    check(s != 0, 1);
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
    case 5: /* looping: still playing after more than two passes of the half-second sound */
        start = deviceFrames();
        _floopsound(s);
        waitDevice(start, 2 * 22050 + A_WHILE);
        check(_fsoundplaying(s), 1);
        _fstopsound(s);
        check(_fsoundplaying(s), 0);
        return;
    case 6: /* paused and resumed: goes on where it stopped */
        start = deviceFrames();
        _fplaysound(s);
        waitDevice(start, A_WHILE);
        _fpausesound(s);
        check(_fsoundplaying(s), 0);
        waitDevice(deviceFrames(), A_WHILE);
        _fresumesound(s);
        check(_fsoundplaying(s), 1);
        waitSound(s);
        check(_fsoundplaying(s), 0);
        return;
    case 7: /* stopped and resumed: starts again */
        start = deviceFrames();
        _fplaysound(s);
        waitDevice(start, A_WHILE);
        _fstopsound(s);
        check(_fsoundplaying(s), 0);
        waitDevice(deviceFrames(), A_WHILE);
        _fresumesound(s);
        waitSound(s);
        check(_fsoundplaying(s), 0);
        return;
    case 8: /* a copy plays on after its source is freed */
        copy = _fcopysound(s);
        _fplaysound(copy);
        _ffreesound(s);
        check(_fsoundplaying(copy), 1);
        waitSound(copy);
        check(_fsoundplaying(copy), 0);
        _ffreesound(copy);
        return;
    case 9: /* played twice: the second PlaySound starts again from the beginning */
        start = deviceFrames();
        _fplaysound(s);
        waitDevice(start, A_WHILE);
        _fplaysound(s);
        waitSound(s);
        check(_fsoundplaying(s), 0);
        return;
    }
    _fplaysound(s);
    check(_fsoundplaying(s), 1);
    waitSound(s);
    check(_fsoundplaying(s), 0);
}

void __MAIN(void) {
    play();
    ran_to_end();
}
