// Network play.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"

// Always reports success without any setup; netClose and registerNetPlay do nothing.
bool netOpen() {
    return true;
}

void netClose() {
}

void registerNetPlay() {
}
