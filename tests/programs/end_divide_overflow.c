/* Ends the program: the smallest integer divided by -1 (the quotient does not fit). */
#include "korva.h"

void __MAIN(void) {
    volatile int a = -2147483647 - 1, b = -1;
    report(1, 1);
    report(2, a / b);
}
