/* Music. Case 1: plays "tune" (the test writes it as MIDI or OGG) to its end. Case 2: the
 * remembered failed name, restarts, pause, resume and stop. Case 3: as case 1, then the
 * milliseconds the piece took. Case 4: the piece ends while the display mode changes: the program
 * waits, without handling any message, until the disk audio driver's file ("device.raw") has grown
 * by more than the piece, then sets a (full-screen) mode, then asks whether the music plays. */
#include "korva_cmds.h"
#include "korva_gfx.h"
#include "korva_sound.h"

static void playToEnd(void) {
    report(1, _fplaymusic(S("tune")));
    report(2, _fmusicplaying());
    while (_fmusicplaying())
        _fdelay(5);
    report(3, _fmusicplaying());
    _fdelay(100);
}

static void rules(void) {
    /* nothing to pause, resume or stop */
    _fpausemusic();
    _fresumemusic();
    _fstopmusic();
    report(10, _fmusicplaying());
    /* the failed name starts as "" */
    report(11, _fplaymusic(S("")));
    /* a missing file fails, and is not tried again while it is the failed name, even once it
     * exists */
    report(12, _fplaymusic(S("late.ogg")));
    _fcopyfile(S("long.ogg"), S("late.ogg"));
    report(13, _fplaymusic(S("late.ogg")));
    report(14, _fmusicplaying());
    /* another name is tried; after it, the first one is tried again */
    report(15, _fplaymusic(S("missing.mid")));
    report(16, _fplaymusic(S("late.ogg")));
    report(17, _fmusicplaying());
    /* the piece that plays starts again at once */
    report(18, _fplaymusic(S("late.ogg")));
    /* paused it is still open */
    _fpausemusic();
    _fdelay(50);
    report(19, _fmusicplaying());
    _fresumemusic();
    report(20, _fmusicplaying());
    _fstopmusic();
    report(21, _fmusicplaying());
    /* a file that is not music fails, and the failed name is remembered across a stop */
    report(22, _fplaymusic(S("case")));
    report(23, _fplaymusic(S("case")));
    /* a piece playing ends the program: the device closes it */
    report(24, _fplaymusic(S("long.ogg")));
    _fruntimestats();
}

static void timed(void) {
    int start = _fmillisecs();
    playToEnd();
    report(4, _fmillisecs() - start);
}

/* Waits for the device to play the frames of "tune" and a margin of 8192 frames (16-bit stereo)
 * after those it had played when the piece started. */
static void endDuringModeChange(int tuneFrames) {
    int before = _ffilesize(S("device.raw"));
    report(1, _fplaymusic(S("tune")));
    report(2, _fmusicplaying());
    while (_ffilesize(S("device.raw")) < before + (tuneFrames + 8192) * 4) {
    }
    _fgraphics(640, 480, 0);
    report(3, _fmusicplaying());
}

void __MAIN(void) {
    switch (chosenCase()) {
    case 2:
        rules();
        break;
    case 3:
        timed();
        break;
    case 4:
        endDuringModeChange(13230);
        break;
    default:
        playToEnd();
        break;
    }
}
