// The music player: one piece at a time (MIDI with a General MIDI soundfont, OGG, MP3, WAV, MOD)
// on the audio output of audio.h.
//
// When a piece ends by itself, the player posts KV_MM_MUSICNOTIFY to the window's queue with
// wParam MUSIC_ENDED and lParam the id of the piece; a piece that is stopped posts nothing.
#pragma once

#include <cstdint>
#include <string>

namespace pf {

constexpr uint32_t MUSIC_ENDED = 1;

// Opens a piece from a file (the name as the program gave it); its id (> 0), or 0 when the file
// cannot be played. Without an audio output pieces play silently (audio.h).
int32_t openMusic(const std::string &name);
// Starts the open piece from its beginning, once; false when it cannot be started.
bool playMusic(int32_t id);
void pauseMusic(int32_t id);
void resumeMusic(int32_t id);
// Stops and forgets the piece.
void closeMusic(int32_t id);

} // namespace pf
