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

/* A value checked where it is made: check(value, expected) compares what a call gave with the
 * value expected, written beside it. A check that holds reports nothing; one that fails reports
 * its source line with the value given and the value expected, as "debugStmt LINE GIVEN" and
 * "debugStmt -LINE EXPECTED" (after "debugStmt 0 INDEX" when it checks one value of a list given
 * on that line). The test turns these into "file.c:LINE: <the line> gave GIVEN, expected
 * EXPECTED" (failedChecks in harness.h). A helper whose checks stand for its caller's line takes
 * that line as a parameter and uses check_at. */
static void check_item(int line, int index, int given, int expected) {
    if (given == expected)
        return;
    if (index >= 0)
        __kvDebugStmt(0, index);
    __kvDebugStmt(line, given);
    __kvDebugStmt(-line, expected);
}
#define check_at(line, value, expected) check_item((line), -1, (int)(value), (int)(expected))
#define check(value, expected) check_at(__LINE__, (value), (expected))
/* Checks that a string equals the text (and releases the string): gives 0 when it does. */
#define check_str(s, text) check(__kvStrCompare((s), __kvStrConst(text)), 0)

/* The last act of a program its test judges by its checks (checksHeld in harness.h): reports
 * "debugStmt 0 -1", which shows the program ran to its end and did not leave early with status 0
 * and no failed check to show. */
#define ran_to_end() __kvDebugStmt(0, -1)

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
