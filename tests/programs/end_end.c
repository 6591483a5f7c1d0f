/* Ends the program: end. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1); _fend(); report(2, 2);
}
