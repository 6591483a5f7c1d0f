// Fonts and text.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

void registerText() {
}
