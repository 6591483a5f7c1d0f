// Sound samples.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Always reports success; closing and the hook do nothing.
bool soundOpen() {
    return true;
}

void soundClose() {
}

void soundHook(uint32_t message, uint32_t wParam, int32_t lParam) {
}

void registerSound() {
    // Music registration runs as part of the sound registration step.
    registerMusic();
}
