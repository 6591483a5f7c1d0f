// The runtime window's SDL side, for the other units of the platform layer only.
#pragma once

#include <SDL.h>

namespace pf {

// The runtime window, or null when there is none.
SDL_Window *sdlWindow();
// Asks for a repaint without erasing; safe from any thread.
void requestRepaint();

} // namespace pf
