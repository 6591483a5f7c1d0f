/* Ends the program: a breakpoint instruction. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1);
    __asm__ volatile("int3");
    report(2, 2);
}
