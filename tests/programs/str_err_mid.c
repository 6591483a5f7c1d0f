/* A command given a value out of its range ends the program with a runtime error. */
#include "korva_cmds.h"

void __MAIN(void) {
    report(1, 1);
    _fmid(S("abc"), 0, -1);
    report(2, 2);
}
