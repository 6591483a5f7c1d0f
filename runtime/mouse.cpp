// Mouse commands.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

void registerMouse() {
}
