// Input devices and the message hook.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

bool inputOpen() {
    return true;
}

void inputClose() {
}

void inputHook(uint32_t message, uint32_t wParam, int32_t lParam) {
}
