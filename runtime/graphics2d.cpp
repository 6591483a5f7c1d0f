// 2D primitives.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

void registerGraphics2D() {
}
