/* The processor state a program runs in: the x87 control word, and published functions called
 * with the stack aligned to 4, 8 and 12 modulo 16 (compiled code keeps only 4-byte alignment). */
#include "call_skewed.h"
#include "korva.h"

static unsigned short control_word(void) {
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void __MAIN(void) {
    /* exceptions masked, single precision, round to nearest */
    report(1, control_word() & 0x0F3F);
    report_str(2, __kvStrFromFloat(1.0f / 3.0f), "0.333333");
    report(3, control_word() & 0x0F3F);
    for (int skew = 4; skew <= 12; skew += 4) {
        RtString *s = (RtString *)call_skewed((void *)__kvStrFromInt, -1234567, skew);
        report_str(10 + skew, s, "-1234567");
        s = (RtString *)call_skewed((void *)__kvStrConst, (int)"aligned?", skew);
        report_str(20 + skew, s, "aligned?");
    }
}
