/* Sound samples and music as compiled programs call them. */
#ifndef KORVA_SOUND_H
#define KORVA_SOUND_H

#include "korva_files.h"

int _floadsound(RtString *wavfile);
int _fcopysound(int sound);
void _ffreesound(int sound);
void _fplaysound(int sound);
void _floopsound(int sound);
void _fstopsound(int sound);
void _fpausesound(int sound);
void _fresumesound(int sound);
void _fsoundvolume(int sound, float volume);
void _fsoundpan(int sound, float pan);
void _fsoundpitch(int sound, int hertz);
int _fsoundplaying(int sound);

int _fplaymusic(RtString *midifile);
int _fmusicplaying(void);
void _fpausemusic(void);
void _fresumemusic(void);
void _fstopmusic(void);

void _fdelay(int millisecs);

/* Waits until the sound has stopped playing. */
static void waitSound(int sound) {
    while (_fsoundplaying(sound))
        _fdelay(5);
}

#endif
