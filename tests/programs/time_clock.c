/* The clocks and Delay: only lower bounds are checked, the machine may be slow. */
#include "korva_cmds.h"

void __MAIN(void) {
    int t0 = _fmillisecs();
    int c0 = _fcputimer();
    _fdelay(50);
    int t1 = _fmillisecs();
    int c1 = _fcputimer();
    report(1, t1 - t0 >= 50);
    report(2, c1 != c0);
    _fdelay(-5);
    _fdelay(0);
    report(3, _fmillisecs() - t1 >= 0);
    t0 = _fmillisecs();
    _fdelay(1);
    report(4, _fmillisecs() - t0 >= 1);
}
