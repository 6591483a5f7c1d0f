/* Calls each debugger hook once. */
#include "korva.h"

void __MAIN(void) {
    __kvDebugEnter(1, -2, 3);
    __kvDebugStmt(-5, 2147483647);
    __kvDebugLeave();
}
