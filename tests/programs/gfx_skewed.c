/* Graphics commands called with the stack 4, 8 and 12 bytes off a 16-byte boundary, as compiled
 * code may call them: the libraries beneath (SDL, FreeType) get an aligned stack all the same.
 * The checks of each skew name it as their index. */
#include "call_skewed.h"
#include "korva_gfx.h"

void __MAIN(void) {
    int skew;
    _fgraphics(64, 64, 0);
    for (skew = 4; skew < 16; skew += 4) {
        call_skewed((void *)_fsetbuffer, _fbackbuffer(), skew);
        call_skewed((void *)_fcls, 0, skew);
        check_item(__LINE__, skew, call_skewed((void *)_fstringwidth, (int)S("skewed"), skew) > 0, 1);
        check_item(__LINE__, skew, call_skewed((void *)_floadfont, (int)S("arial"), skew) != 0, 1);
        call_skewed((void *)_fflip, 0, skew);
        call_skewed((void *)_fvwait, 1, skew);
    }
    ran_to_end();
}
