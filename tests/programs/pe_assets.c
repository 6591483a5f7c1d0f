/* A game's assets named as on Windows: a backslash path in other case than on disk. */
#include "korva_files.h"

void __MAIN(void) {
    report(1, _ffilesize(S("gfx\\Player.bmp")));
    report(2, _ffiletype(S("GFX")));
}
