// The graphics device, its modes and capabilities.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

bool graphicsDeviceOpen() {
    return true;
}

void graphicsDeviceClose() {
}

void registerGraphicsModes() {
}
