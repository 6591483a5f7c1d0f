/* Dim a(65535, 65535): 2^32 elements do not fit the address space. */
#include "korva_lang.h"

KV_ARRAY(huge, 1, 2, 65535, 65535);

void __MAIN(void) {
    report(1, 1);
    __kvDimArray(&huge);
    report(2, huge.dims[1]);
}
