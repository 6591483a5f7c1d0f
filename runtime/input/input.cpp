// The input subsystem: opening and closing the devices with the window, and the message hook that
// hands every window message to the keyboard, the mouse and the joysticks, in that order.
#include "runtime/input/input.h"

#include "runtime/core/modules.h"

namespace {

void registerCommands() {
    registerKeyboardCommands();
    registerMouseCommands();
    registerJoystickCommands();
}

bool open() {
    keyboardOpen();
    mouseOpen();
    joysticksOpen();
    return true;
}

void close() {
    joysticksClose();
    mouseClose();
    keyboardClose();
}

void hook(const KvMessage &m) {
    keyboardHook(m);
    mouseHook(m);
    joystickHook(m);
}

} // namespace

extern const Module inputModule = {"input", registerCommands, open, close, hook};
