/* Ends the program: divide. */
#include "korva.h"

void __MAIN(void) {
    volatile int zero = 0; report(1, 1); report(2, 10 / zero);
}
