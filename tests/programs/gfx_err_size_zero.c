/* A graphics command refused with a runtime error. */
#include "korva_gfx.h"

void __MAIN(void) {
    report(1, 1);
    _fgraphics(0, 0, 0);
}
