// Arrays, Data statements and the numeric routines that compiled code calls.
#include "runtime/symbols.h"
#include "runtime/system.h"

void resetDataPointer() {
}

void registerArrays() {
}
