/* Calls fn(arg) with the stack pointer `skew` bytes below a 16-byte boundary at the call, as
 * compiled code may (it keeps only 4-byte alignment). Usable from C programs and C++ tests. */
#ifndef KORVA_CALL_SKEWED_H
#define KORVA_CALL_SKEWED_H

static inline int call_skewed(void *fn, int arg, int skew) {
    int result;
    __asm__ volatile("mov %%esp, %%esi\n\t"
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

#endif
