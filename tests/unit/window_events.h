// Events as SDL reports them for the runtime window, for unit tests that drive the window from
// inside (headless: SDL's dummy driver).
#pragma once

#include "platform/input/input.h"
#include "platform/window/sdl_window.h"

#include <SDL.h>

// A key pressed or released in the runtime window, by its scan code in the runtime's numbering
// (`repeat`: a press that auto-repeat sends while the key stays down). The window's event
// translation makes it a key message, the one way keys reach the keyboard.
inline void sdlKey(int code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(pf::sdlWindow());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(pf::sdlOfScanCode(code));
    SDL_PushEvent(&e);
}

// The pointer moved to the client point (x, y) of the runtime window with the buttons `state`
// (SDL_BUTTON_LMASK...) held.
inline void sdlMouseMotion(int x, int y, Uint32 state) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(pf::sdlWindow());
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// A button (SDL_BUTTON_LEFT...) pressed or released at the client point (x, y).
inline void sdlMouseButton(Uint8 button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(pf::sdlWindow());
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}
