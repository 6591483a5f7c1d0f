/*
 * Holds registerStrUtil, which language support calls and which registers no commands.
 */
#include "runtime/symbols.h"

void registerStrUtil() {
}
