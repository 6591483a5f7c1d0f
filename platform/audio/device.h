// Between the audio output and the music player, inside the platform layer.
#pragma once

namespace pf {

// The output has just opened: the player hooks itself in.
void musicDeviceOpened();
// The output is about to close: the player stops and forgets its piece.
void musicDeviceClosing();

} // namespace pf
