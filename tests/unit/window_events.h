// Events as SDL reports them for the runtime window, for unit tests that drive the window from
// inside (headless: SDL's dummy driver).
#pragma once

#include "platform/input/input.h"
#include "platform/window/sdl_window.h"

#include <SDL.h>

// A key pressed or released in the runtime window, by its scan code in the runtime's numbering:
// the window's event translation makes the key messages (text mode) and feeds the keyboard source
// (graphics mode).
inline void sdlKey(int code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(pf::sdlWindow());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(pf::sdlOfScanCode(code));
    SDL_PushEvent(&e);
}
