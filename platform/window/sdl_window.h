// The runtime window's SDL side, for the other units of the platform layer only.
#pragma once

#include <SDL.h>

namespace pf {

// The runtime window, or null when there is none.
SDL_Window *sdlWindow();
// Takes the runtime window's pending events from SDL into its message queue without taking a
// message.
void gatherEvents();
// Asks for a repaint without erasing; safe from any thread.
void requestRepaint();
// The window an event belongs to (its SDL id); 0 for events of the whole process.
Uint32 windowOf(const SDL_Event &e);
// True when windows are nowhere to be seen (SDL's dummy or offscreen video driver).
bool headlessVideo();
// A message box owned by `owner` (none when null), as messageBox shows one.
void messageBoxFor(SDL_Window *owner, const char *text, const char *caption, unsigned flags);

} // namespace pf
