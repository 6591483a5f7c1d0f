/* A graphics command refused with a runtime error. */
#include "korva_gfx.h"

void __MAIN(void) {
    report(1, 1);
    _ftext(0, 0, S("x"), 0, 0);
}
