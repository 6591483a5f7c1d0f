/* Ends the program: a privileged instruction. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1);
    __asm__ volatile("hlt");
    report(2, 2);
}
