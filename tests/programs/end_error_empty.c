/* Ends the program: error_empty. */
#include "korva.h"

void __MAIN(void) {
    _fruntimeerror(S("")); report(2, 2);
}
