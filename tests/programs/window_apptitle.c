/* Renames the window, then waits in Stop until the window is closed. */
#include "korva.h"

void __MAIN(void) {
    _fapptitle(S("Korva Test"));
    _fstop();
    report(1, 1);
}
