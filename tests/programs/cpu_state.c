/* The processor state a program runs in: the x87 control word, and published functions called
 * with the stack aligned to 4, 8 and 12 modulo 16 (compiled code keeps only 4-byte alignment). */
#include "korva.h"

static unsigned short control_word(void) {
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

/* Calls fn(arg) with esp moved down by `skew` bytes from a 16-byte boundary at the call. */
static int call_skewed(void *fn, int arg, int skew) {
    int result;
    __asm__ volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "sub %[skew], %%esp\n\t"
        "sub $12, %%esp\n\t"
        "push %[arg]\n\t"
        "call *%[fn]\n\t"
        "mov %%esi, %%esp\n\t"
        : "=a"(result)
        : [fn] "r"(fn), [arg] "r"(arg), [skew] "r"(skew)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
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
