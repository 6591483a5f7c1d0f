/* The clocks and Delay. Delays are checked against lower bounds only, the machine may be slow;
 * two raw MilliSecs readings (ids 1 and 5) go to the host, which checks them against its own
 * reading of the system's millisecond clock taken before and after the run. */
#include "korva_cmds.h"

void __MAIN(void) {
    int t0 = _fmillisecs();
    report(1, t0);
    int c0 = _fcputimer();
    _fdelay(50);
    int t1 = _fmillisecs();
    int c1 = _fcputimer();
    report(2, t1 - t0 >= 50);
    report(3, c1 != c0);
    /* These return at once; a hang here ends in the harness's time limit. */
    _fdelay(-5);
    _fdelay(0);
    t0 = _fmillisecs();
    _fdelay(1);
    report(4, _fmillisecs() - t0 >= 1);
    report(5, _fmillisecs());
}
