/* Renames the window (with two bytes of the Windows code page), then waits in Stop until the window is closed. */
#include "korva.h"

void __MAIN(void) {
    _fapptitle(S("Korva Test \x80 caf\xe9"));
    _fstop();
    report(1, 1);
}
