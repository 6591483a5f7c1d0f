// Buffer load and save.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

void registerLoader() {
}
