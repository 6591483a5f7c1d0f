// Between the audio output and the music player, inside the platform layer.
#pragma once

namespace pf {

// The output has just opened: the player hooks itself in.
void musicDeviceOpened();
// The output is about to close: the player stops and forgets its piece.
void musicDeviceClosing();
// Whether music can play: on the output, or on the silent stand-in used when there is none.
bool musicOutputOpen();

} // namespace pf
