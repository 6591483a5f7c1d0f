/* A field access on a null object: the compiled code calls the null-object routine. */
#include "korva_lang.h"

void __MAIN(void) {
    report(1, 1);
    __kvNullObjEx();
    report(2, 2);
}
