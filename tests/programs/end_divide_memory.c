/* Ends the program: a division by a zero divisor read from memory. */
#include "korva.h"

static volatile int zero;

void __MAIN(void) {
    int q;
    report(1, 1);
    __asm__ volatile("cltd\n\tidivl %1" : "=a"(q) : "m"(zero), "a"(7) : "edx");
    report(2, q);
}
