/* Ends the program: error. */
#include "korva.h"

void __MAIN(void) {
    report(1, 1); _fruntimeerror(S("Custom failure")); report(2, 2);
}
