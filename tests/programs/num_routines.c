/* The numeric routines over a table of cases, reported in order as (case number, result); float
 * results as their bits. */
#include "korva_lang.h"

/* Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so -2147483648
   would not have type int. */
#define MIN_INT (-2147483647 - 1)

/* ABS, SGN and MOD pick integer routines in intCases; FABS, FSGN, FMOD and FPOW pick float
   routines in floatCases. */
enum { ABS, SGN, MOD, FABS, FSGN, FMOD, FPOW };

/* Each entry is reported under its position plus one, so the case numbers in the row comments must
   follow the table order; b is read only by MOD. */
static const struct {
    int routine;
    int a, b;
} intCases[] = {
    {ABS, 5, 0},  {ABS, -5, 0},  {ABS, 0, 0},   {ABS, MIN_INT, 0},                           /* 1-4 */
    {SGN, 7, 0},  {SGN, 0, 0},   {SGN, -7, 0},  {SGN, MIN_INT, 0},                           /* 5-8 */
    {MOD, -7, 3}, {MOD, 7, -3},  {MOD, 7, 3},   {MOD, -7, -3}, {MOD, 5, 7}, {MOD, MIN_INT, 3}, /* 9-14 */
    {MOD, MIN_INT, -1}, {MOD, 12, 1},                                                       /* 15-16 */
};

/* y is read only by FMOD and FPOW; entries are reported from 101 on. */
static const struct {
    int routine;
    float x, y;
} floatCases[] = {
    {FABS, -1.5f, 0},  {FABS, 2.25f, 0},  {FABS, 0, 0},                                     /* 101-103 */
    {FSGN, 3.5f, 0},   {FSGN, -0.1f, 0},  {FSGN, 0, 0},                                     /* 104-106 */
    {FMOD, -7.5f, 2},  {FMOD, 7.5f, -2},  {FMOD, 5.5f, 5.5f}, {FMOD, 1, 0.25f},             /* 107-110 */
    {FPOW, 2, 10},     {FPOW, 2, -1},     {FPOW, 9, 0.5f},    {FPOW, 2, 0.5f}, {FPOW, 10, 2}, /* 111-115 */
    {FPOW, 0, 0},                                                                           /* 116 */
};

void __MAIN(void) {
    for (int i = 0; i < (int)(sizeof intCases / sizeof intCases[0]); ++i) {
        int a = intCases[i].a, b = intCases[i].b, r = 0;
        switch (intCases[i].routine) {
        case ABS: r = __kvAbs(a); break;
        case SGN: r = __kvSgn(a); break;
        case MOD: r = __kvMod(a, b); break;
        }
        /* Index 8, {MOD, -7, 3}, is reported as case 9. */
        report(i + 1, r);
    }
    for (int i = 0; i < (int)(sizeof floatCases / sizeof floatCases[0]); ++i) {
        float x = floatCases[i].x, y = floatCases[i].y, r = 0;
        switch (floatCases[i].routine) {
        case FABS: r = __kvFAbs(x); break;
        case FSGN: r = __kvFSgn(x); break;
        case FMOD: r = __kvFMod(x, y); break;
        case FPOW: r = __kvFPow(x, y); break;
        }
        /* Index 10, {FPOW, 2, 10}, is reported as case 111. */
        report(101 + i, float_bits(r));
    }
}
