/* Ends the program: a byte division by a zero high-byte register (CH). */
#include "korva.h"

void __MAIN(void) {
    report(1, 1);
    __asm__ volatile("mov $0x00FF, %%ecx\n\tmov $7, %%eax\n\tdivb %%ch" ::: "eax", "ecx", "edx");
    report(2, 2);
}
