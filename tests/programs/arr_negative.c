/* Dim a(-2): a negative element count. */
#include "korva_lang.h"

KV_ARRAY(neg, 1, 1, -2);

void __MAIN(void) {
    report(1, 1);
    __kvDimArray(&neg);
    report(2, neg.dims[0]);
}
