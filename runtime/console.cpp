// Console text.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Always reports success, since nothing is opened or kept.
bool consoleOpen() {
    return true;
}

void consoleClose() {
}

// Ignores every message and its parameters.
void consoleHook(uint32_t message, uint32_t wParam, int32_t lParam) {
}

void registerConsole() {
}
