/* A Data item with an unknown tag: "Bad data type". */
#include "korva_lang.h"

static struct {
    RtDataItem items[2];
    int end;
} __DATA = {{DATA_INT(4), {3, {.i = 0}}}, 0};

void __MAIN(void) {
    __kvRestore(&__DATA);
    report(1, __kvReadInt());
    report(2, __kvReadInt());
    report(3, 0);
}
