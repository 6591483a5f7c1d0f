// Program-defined types and their object lists.
#include "runtime/symbols.h"
#include "runtime/system.h"

int activeObjects = 0;
int unreleasedObjects = 0;

void resetObjects() {
    activeObjects = 0;
    unreleasedObjects = 0;
}

void registerObjects() {
}
