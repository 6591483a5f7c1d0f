/* No Data statements: the area is the end marker alone. */
#include "korva_lang.h"

static int __DATA = 0;

void __MAIN(void) {
    __kvRestore(&__DATA);
    report(1, 1);
    report_str(2, __kvReadStr(), "");
}
