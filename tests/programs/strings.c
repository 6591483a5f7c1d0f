/* String routines from compiled code: every result is reported as a comparison with the text
 * expected (0 = equal). */
#include "korva.h"

static RtString *var;
static RtString *never;

void __MAIN(void) {
    report_str(1, __kvStrFromInt(-2147483647 - 1), "-2147483648");
    report_str(2, __kvStrFromFloat(-0.5f), "-0.500000");
    report_str(3, __kvStrFromFloat(3.14159f), "3.141590");
    report_str(4, __kvStrConcat(S("ab"), S("cd")), "abcd");
    report(5, __kvStrToInt(S(" -12abc")));
    report(6, __kvStrCompare(S("ab"), S("abc")));
    report(7, __kvStrCompare(S("\xc8"), S("A")));
    report_str(8, __kvStrLoad(&never), "");
    __kvStrStore(&var, S("kept"));
    report_str(9, __kvStrLoad(&var), "kept");
    report(10, (int)(__kvStrToFloat(S("1.5e1x")) * 2.0f));
    __kvStrStore(&var, 0);
    _fruntimestats();
}
