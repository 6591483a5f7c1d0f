/* A graphics command refused with a runtime error. */
#include "korva_gfx.h"

void __MAIN(void) {
    _fgraphics(32, 32, 0);
    report(1, 1);
    _fwantgfxcaps(7);
}
