/*
 * Adds no maths commands: registerMaths has an empty body.
 */
#include "runtime/symbols.h"

void registerMaths() {
}
