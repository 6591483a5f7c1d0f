/* WaitTimer of a timer already freed: "Invalid timer". */
#include "korva_cmds.h"

void __MAIN(void) {
    int t = _fcreatetimer(60);
    _ffreetimer(t);
    report(1, 1);
    _fwaittimer(t);
    report(2, 2);
}
