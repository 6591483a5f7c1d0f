/* A command given a value out of its range ends the program with a runtime error. */
#include "korva_cmds.h"

void __MAIN(void) {
    report(1, 1);
    _fleft(S("abc"), -1);
    report(2, 2);
}
