/* FreeTimer of 0: "Invalid timer". */
#include "korva_cmds.h"

void __MAIN(void) {
    report(1, 1);
    _ffreetimer(0);
    report(2, 2);
}
