/*
 * Holds registerTime, an empty registrar that language support calls.
 */
#include "runtime/symbols.h"

void registerTime() {
}
