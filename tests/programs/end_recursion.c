/* Ends the program: unbounded recursion. */
#include "korva.h"

static int depth(volatile int *n) {
    volatile int local[16];
    local[0] = *n + 1;
    /* The volatile array and the addition after the call keep every frame alive until the stack
       overflows. */
    return depth(local) + local[1];
}

void __MAIN(void) {
    volatile int start = 0;
    report(1, 1);
    report(2, depth(&start));
}
