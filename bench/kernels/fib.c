/* fib.kb in C: plain recursion. */
#include "kernel.h"

enum { REPEATS = 150 };

static int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

/* Sums fib(25) 150 times, timing only that loop; the checksum is 150 × 75025 = 11,253,750. */
void __MAIN(void) {
    int checksum = 0;
    int start = _fmillisecs();
    for (int r = 1; r <= REPEATS; r++)
        checksum = checksum + fib(25);
    writeResult(_fmillisecs() - start, checksum);
}
