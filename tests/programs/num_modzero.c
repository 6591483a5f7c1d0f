/* Mod by zero is the processor's integer division fault. */
#include "korva_lang.h"

void __MAIN(void) {
    report(1, __kvMod(7, 2));
    report(2, __kvMod(1, 0));
}
