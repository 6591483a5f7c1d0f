// Music.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Registers no music commands, because the body adds nothing.
void registerMusic() {
}
