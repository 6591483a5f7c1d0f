/* Ends the program: null_write. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1); *(volatile int *)0 = 1; report(2, 2);
}
