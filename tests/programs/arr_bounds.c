/* A failed range check: the compiled code calls the bounds routine. */
#include "korva_lang.h"

void __MAIN(void) {
    report(1, 1);
    __kvArrayBoundsEx();
    report(2, 2);
}
