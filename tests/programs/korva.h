/* Korva Basic runtime entry points as compiled programs see them, for test and example programs
 * written in C. Commands are linked as _f + the lower-case name, internal routines with two leading
 * underscores. Strings are opaque RtString pointers; floats are passed and returned as singles. */
#ifndef KORVA_H
#define KORVA_H

#include <korva/program.h> /* RtString, RtObject, RtType and the other layouts of compiled code */

/* strings */
RtString *__kvStrLoad(RtString **var);
void __kvStrRelease(RtString *s);
void __kvStrStore(RtString **var, RtString *s);
int __kvStrCompare(RtString *a, RtString *b);
RtString *__kvStrConcat(RtString *a, RtString *b);
int __kvStrToInt(RtString *s);
RtString *__kvStrFromInt(int i);
float __kvStrToFloat(RtString *s);
RtString *__kvStrFromFloat(float f);
RtString *__kvStrConst(const char *text);

/* debugger hooks */
void __kvDebugStmt(int a, int b);
void __kvDebugEnter(int a, int b, int c);
void __kvDebugLeave(void);

/* the runtime's own commands */
void _fapptitle(RtString *title);
void _fstop(void);
void _fend(void);
void _fruntimeerror(RtString *message);
void _fruntimestats(void);

/* Reports a value to the host: `korva run --trace` prints "debugStmt ID VALUE". */
#define report(id, value) __kvDebugStmt((id), (int)(value))
/* Reports 0 when the string equals the text (and releases the string). */
#define report_str(id, s, text) __kvDebugStmt((id), __kvStrCompare((s), __kvStrConst(text)))
#define S(text) __kvStrConst(text)

/* The bit pattern of a float, for reporting exact values. */
static inline int float_bits(float f) {
    union {
        float f;
        int i;
    } u;
    u.f = f;
    return u.i;
}
#define report_float(id, value) report((id), float_bits(value))

#endif
