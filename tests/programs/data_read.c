/* Data statements: every read routine on every item kind, restores to the start and to a label,
 * then a read past the end ("Out of data"). Floats are reported as their bits, strings as a
 * comparison with the expected text (0 = equal). */
#include "korva_lang.h"

/* Data -2.7, 5, "1.5", 7, 2.5, " -12abc", "abc", 1.75
 * .later: Data -3, "x" */
static struct {
    RtDataItem items[10];
    int end;
} __DATA = {{DATA_FLOAT(-2.7f), DATA_INT(5), DATA_TEXT("1.5"), DATA_INT(7), DATA_FLOAT(2.5f),
             DATA_TEXT(" -12abc"), DATA_TEXT("abc"), DATA_FLOAT(1.75f), DATA_INT(-3), DATA_TEXT("x")},
            0};
#define LATER 64 /* byte offset of the label's first item */

void __MAIN(void) {
    __kvRestore(&__DATA);
    report(1, __kvReadInt());                    /* -2.7 -> -2 */
    report_str(2, __kvReadStr(), "5");
    report(3, float_bits(__kvReadFloat()));       /* "1.5" */
    report(4, float_bits(__kvReadFloat()));       /* 7 */
    report_str(5, __kvReadStr(), "2.500000");
    report(6, __kvReadInt());                    /* " -12abc" */
    report_str(7, __kvReadStr(), "abc");
    report(8, float_bits(__kvReadFloat()));       /* 1.75 */
    report_str(9, __kvReadStr(), "-3");
    report(10, __kvReadInt());                   /* "x" */

    __kvRestore(&__DATA);
    report_str(20, __kvReadStr(), "-2.700000");
    report(21, __kvReadInt());                   /* 5 */
    report(22, __kvReadInt());                   /* "1.5" -> 1 */
    report_str(23, __kvReadStr(), "7");
    report(24, __kvReadInt());                   /* 2.5 -> 2 */
    report(25, float_bits(__kvReadFloat()));      /* " -12abc" */
    report(26, float_bits(__kvReadFloat()));      /* "abc" */
    report(27, __kvReadInt());                   /* 1.75 -> 1 */
    report(28, float_bits(__kvReadFloat()));      /* -3 */
    report_str(29, __kvReadStr(), "x");

    __kvRestore((const char *)&__DATA + LATER);
    report(30, __kvReadInt());                   /* -3 */
    report_str(31, __kvReadStr(), "x");
    _fruntimestats();
    report(32, __kvReadInt());                   /* Out of data */
    report(33, 0);
}
