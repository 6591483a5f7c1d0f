// Runtime errors and the checks that raise them.
#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"

#include "platform/window/window.h"

void reportError(const std::string &message) {
    endGraphics();
    if (!message.empty() && rt.debugger) {
        // The host comes to the front (it is asked for its window) before it shows the error.
        pf::showWindow(pf::Show::Minimized);
        rt.debugger->window();
        rt.debugger->showError(message.c_str());
    }
}

void runtimeError(const std::string &message) {
    reportError(message);
    throw RtEx{message};
}

std::string directXFailureMessage(int32_t result) {
    uint32_t facility = (static_cast<uint32_t>(result) >> 16) & 0x7FFF;
    const char *component = facility == 0x876   ? "DirectDraw"
                            : facility == 0x877 ? "DirectPlay"
                            : facility == 0x878 ? "DirectSound"
                                                : "Direct X";
    return std::string(component) + " Error (" + std::to_string(static_cast<uint32_t>(result) & 0xFFFF) + ")";
}

void directXCheck(int32_t result) {
    if (result < 0)
        runtimeError(directXFailureMessage(result));
}

void graphicsModeCheck() {
    if (rt.displayState != GRAPHICS_MODE)
        runtimeError("Command only available in graphics mode");
}

void textModeCheck() {
    if (rt.displayState == GRAPHICS_MODE)
        runtimeError("Command not available in graphics mode");
}
