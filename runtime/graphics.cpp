// Drawing state and buffers.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Registers the graphics command groups in turn, starting with the device's modes.
void registerGraphics() {
    registerGraphicsModes();
    registerDisplay();
    registerImages();
    registerGraphics2D();
    registerText();
    registerLoader();
}
