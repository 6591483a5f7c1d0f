// The display and page flipping.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

void graphicsHook(uint32_t message, uint32_t wParam, int32_t lParam) {
}

// Only the display state returns to text mode; nothing else is released here.
void endGraphics() {
    rt.displayState = TEXT_MODE;
}

void suspendDisplay() {
}

void resumeDisplay() {
}

void registerDisplay() {
}
