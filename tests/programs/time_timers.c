/* Frame timers: tick counts and lower bounds on the time they take; the machine may be slow, so
 * nothing is asserted about how long a wait may last. */
#include "korva_cmds.h"

void __MAIN(void) {
    /* 60 Hz: the first wait lasts at least one period of 16 ms. */
    int start = _fmillisecs();
    int t60 = _fcreatetimer(60);
    int ticks = _fwaittimer(t60);
    report(1, ticks >= 1);
    report(2, _fmillisecs() - start >= 16 * ticks);
    _ffreetimer(t60);

    /* 50 Hz: after 100 ms without waiting, at least 5 ticks are owed at once. */
    start = _fmillisecs();
    int t50 = _fcreatetimer(50);
    _fdelay(100);
    ticks = _fwaittimer(t50);
    report(3, ticks >= 5);
    int more = _fwaittimer(t50);
    report(4, more >= 1);
    report(5, _fmillisecs() - start >= 20 * (ticks + more));
    _ffreetimer(t50);

    /* 100 Hz: ten waits give at least ten ticks, and the reference never runs ahead of the clock. */
    start = _fmillisecs();
    int t100 = _fcreatetimer(100);
    int total = 0;
    for (int i = 0; i < 10; ++i) {
        int n = _fwaittimer(t100);
        if (n < 1)
            report(99, n);
        total += n;
    }
    report(6, total >= 10);
    report(7, _fmillisecs() - start >= 10 * total);

    /* Rates outside 1..1000 Hz still make timers that tick. */
    int fast = _fcreatetimer(5000);
    report(8, _fwaittimer(fast) >= 1);
    int never = _fcreatetimer(0);
    _ffreetimer(never);
    _ffreetimer(fast);

    /* t100 stays open: it goes with the window. */
}
