// Between the sound samples and the music: the music state that the sound side resets, closes and
// notifies.
#pragma once

#include <korva/runtime.h>

namespace music {

// No piece open, no failed name (the audio device has just opened).
void reset();
// Stops and forgets the open piece (the audio device is closing).
void close();
// Hands a window message to the music: the end of the piece closes it.
void notify(const KvMessage &message);

} // namespace music
