// The diagnostics that system libraries print on their own: the sound library's (ALSA, "ALSA lib
// ..." lines when a machine has no sound card) and the Wayland client library's (a warning about
// XDG_RUNTIME_DIR when SDL looks for a Wayland display that is not there). The runtime reports
// what matters itself (no sound device is no error: it plays silently), so these lines only confuse
// a player or a program's own output.
#pragma once

namespace pf {

// Gives both libraries a handler that drops their messages. Where a library is not installed it
// is not loaded and there is nothing to quiet. Call before SDL opens the video or audio system.
void quietLibraryMessages();

} // namespace pf
