/* Ends the program: ud2. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1); __asm__ volatile("ud2"); report(2, 2);
}
