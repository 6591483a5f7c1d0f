/* Waits in Stop until the window is closed. */
#include "korva.h"

void __MAIN(void) {
    _fstop();
    report(1, 1);
}
