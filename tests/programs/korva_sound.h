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

/* Waits until the sound has stopped playing: the mixer has handed its last frames to the device. */
static void waitSound(int sound) {
    while (_fsoundplaying(sound))
        _fdelay(5);
}

/* The frames the audio device has played so far. The tests run programs on SDL's disk audio
 * driver, which writes every block of 16-bit stereo frames the device plays to the file
 * "device.raw" in the program's directory. */
static int deviceFrames(void) {
    return _ffilesize(S("device.raw")) / 4;
}

/* Waits until the device has played `frames` frames more than the `since` it had played
 * (a deviceFrames()). */
static void waitDevice(int since, int frames) {
    while (deviceFrames() < since + frames)
        _fdelay(1);
}

#endif
