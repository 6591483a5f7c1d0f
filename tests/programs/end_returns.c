/* Ends the program: returns. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1);
}
