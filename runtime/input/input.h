// The input devices: keyboard, mouse and joysticks, each with its state tables, brought up to
// date on demand by its update (from the platform's input sources or from window messages).
#pragma once

#include "runtime/input/queue.h"

#include <cstdint>

// The keyboard (keyboard.cpp).
extern DeviceTables<256> keyboard;
void keyboardUpdate();
// The character of a scan code under the current layout and the modifiers held (0 for none).
int32_t keyCharacterOf(int code);
// WaitKey: the next press that types a character.
int32_t waitKey();

// The mouse (mouse.cpp).
struct MouseState {
    int32_t x = 0, y = 0;
    int32_t rememberedX = 0, rememberedY = 0;
    int32_t buttonBits = 0; // bit 1 left, bit 2 right, bit 3 middle
    DeviceTables<4> tables;
};
extern MouseState mouse;
void mouseUpdate();
