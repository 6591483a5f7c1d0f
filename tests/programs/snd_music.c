/* Music. Case 1: plays "tune" (the test writes it as MIDI or OGG) to its end (the device plays
 * every block it was handed before it closes at the program's end). Case 2: the remembered failed
 * name, restarts, pause, resume and stop. Case 3: as case 1 without an audio output, where the
 * piece still takes about as long as it lasts. Case 4: the piece ends while the display mode
 * changes: the program waits, without handling any message, until the disk audio driver's file
 * ("device.raw") has grown by more than the piece, then sets a (full-screen) mode, then asks
 * whether the music plays. */
#include "korva_cmds.h"
#include "korva_gfx.h"
#include "korva_sound.h"

static void playToEnd(void) {
    check(_fplaymusic(S("tune")), 1);
    check(_fmusicplaying(), 1);
    while (_fmusicplaying())
        _fdelay(5);
    check(_fmusicplaying(), 0);
}

static void rules(void) {
    /* nothing to pause, resume or stop */
    _fpausemusic();
    _fresumemusic();
    _fstopmusic();
    check(_fmusicplaying(), 0);
    /* the failed name starts as "" */
    check(_fplaymusic(S("")), 0);
    /* a missing file fails, and is not tried again while it is the failed name, even once it
     * exists */
    check(_fplaymusic(S("late.mid")), 0);
    _fcopyfile(S("long.mid"), S("late.mid"));
    check(_fplaymusic(S("late.mid")), 0);
    check(_fmusicplaying(), 0);
    /* another name is tried; after it, the first one is tried again */
    check(_fplaymusic(S("missing.mid")), 0);
    check(_fplaymusic(S("late.mid")), 1);
    check(_fmusicplaying(), 1);
    /* the piece that plays starts again at once */
    check(_fplaymusic(S("late.mid")), 1);
    /* paused it is still open, while the device plays on */
    _fpausemusic();
    waitDevice(deviceFrames(), 2048);
    check(_fmusicplaying(), 1);
    _fresumemusic();
    check(_fmusicplaying(), 1);
    _fstopmusic();
    check(_fmusicplaying(), 0);
    /* a file that is not music fails, and the failed name is remembered across a stop */
    check(_fplaymusic(S("case")), 0);
    check(_fplaymusic(S("case")), 0);
    /* a piece playing ends the program: the device closes it */
    check(_fplaymusic(S("long.mid")), 1);
    _fruntimestats();
}

static void timed(void) {
    int start = _fmillisecs();
    playToEnd();
    check(_fmillisecs() - start >= 400, 1); /* at least most of the 500 ms piece: the device takes whole blocks */
}

/* Waits for the device to play the frames of "tune" and a margin of 8192 frames (16-bit stereo)
 * after those it had played when the piece started. */
static void endDuringModeChange(int tuneFrames) {
    int before = deviceFrames();
    check(_fplaymusic(S("tune")), 1);
    check(_fmusicplaying(), 1);
    while (deviceFrames() < before + tuneFrames + 8192) {
    }
    _fgraphics(640, 480, 0);
    check(_fmusicplaying(), 0);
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
    ran_to_end();
}
