/* Calls a command that the runtime does not have. */
#include "korva.h"

void _fnosuchcommand(void);

void __MAIN(void) {
    report(1, 1);
    _fnosuchcommand();
}
