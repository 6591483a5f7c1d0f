/*
 * Supplies a file I/O registration hook that registers no commands.
 */
#include "runtime/symbols.h"

void registerFileIo() {
}
