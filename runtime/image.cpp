// Images.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Registers no image commands; its body is empty.
void registerImages() {
}
