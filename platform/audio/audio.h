// The audio output and the sample mixer.
//
// One output device serves the whole run. The music player (music.h) owns it; the sample mixer
// runs inside its output stream, adding the playing sample buffers to whatever music is there.
// Sample buffers hold 16-bit stereo frames at the device's rate and play once or looping, with
// their own position, volume, pan and playback rate; duplicates share the sample memory.
//
// Threads: every function here is for the program's thread. The mixer runs on the device's thread;
// it takes one short lock per output block that the functions below also take only for a few field
// updates, allocates nothing and never sees a buffer after freeBuffer has returned.
#pragma once

#include "../system/status.h"

#include <cstddef>
#include <cstdint>

namespace pf {

struct AudioFormat {
    int rate = 44100;
    int bits = 16;
    int channels = 2;
};

// Opens the output asking for `wanted`: the format the device took, or NotFound when there is no
// audio output or the default one cannot be opened (silence, nothing to tell), Unsupported when
// the output opened but cannot be used. Without an output music still plays, silently, for as
// long as it would sound.
Result<AudioFormat> openAudio(const AudioFormat &wanted);
// Closes the output, or the silent stand-in for it.
void closeAudio();
// Whether the output is open (sample buffers play only on it).
bool audioOpen();

// ---- sample buffers ----

struct SoundBuffer;

// A silent buffer of `bytes` bytes of 16-bit stereo frames; OutOfMemory when the memory cannot be
// had.
Result<SoundBuffer *> createBuffer(size_t bytes);
// The buffer's bytes, to fill before it first plays.
uint8_t *bufferBytes(SoundBuffer *buffer);
size_t bufferLength(const SoundBuffer *buffer);
// A second buffer over the same sample memory: own position, volume, pan, rate; stopped.
// OutOfMemory when it cannot be had.
Result<SoundBuffer *> duplicateBuffer(SoundBuffer *source);
// Stops the buffer and frees it; the sample memory goes with its last buffer.
void freeBuffer(SoundBuffer *buffer);

void playBuffer(SoundBuffer *buffer, bool looping); // from the current position
void stopBuffer(SoundBuffer *buffer);               // the position stays
void setBufferPosition(SoundBuffer *buffer, size_t byte);
size_t bufferPosition(SoundBuffer *buffer); // in bytes, a whole frame
bool bufferPlaying(SoundBuffer *buffer);

// Volume in hundredths of a decibel, -10000 (silence) .. 0 (as recorded); the amplitude is
// 10^(volume / 2000). False (and no change) outside that range.
bool setBufferVolume(SoundBuffer *buffer, int32_t volume);
// Pan -10000 (left only) .. 0 .. 10000 (right only): the other side is attenuated by |pan|
// hundredths of a decibel. False outside the range.
bool setBufferPan(SoundBuffer *buffer, int32_t pan);
// Playback rate in frames per second, 100 .. 100000, or 0 for the buffer's own rate (the
// output's: buffers hold frames at the output's rate). False (and no change) otherwise.
bool setBufferFrequency(SoundBuffer *buffer, int32_t hertz);

// ---- the mixer itself, for tests and benchmarks ----

// Adds every playing buffer to `frames` 16-bit stereo frames of `stream` (which may hold music
// already), saturating, and advances the buffers as the device would.
void mixInto(int16_t *stream, int frames);
// Makes the mixer work at `rate` without a device (tests and benchmarks); 0 ends that.
void useMixerWithoutDevice(int rate);

} // namespace pf
