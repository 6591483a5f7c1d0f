/* The display modes a program may choose from: the count, then width, height and depth of each;
 * then the title says "listed" and the program stops until its window is closed. */
#include "korva_gfx.h"

void __MAIN(void) {
    int n = _fcountgfxmodes();
    int i;
    report(1, n);
    for (i = 1; i <= n; ++i) {
        report(10, _fgfxmodewidth(i));
        report(11, _fgfxmodeheight(i));
        report(12, _fgfxmodedepth(i));
    }
    _fapptitle(S("listed"));
    _fstop();
}
