/* Maths and random-number commands from compiled code, with the FPU at the program's single
 * precision: every float result is reported as its bit pattern. */
#include "korva_cmds.h"

void __MAIN(void) {
    /* The default seed: the same sequence on every run. */
    report_float(1, _frnd(0.0f, 1.0f));
    report_float(2, _frnd(0.0f, 1.0f));
    report_float(3, _frnd(0.0f, 1.0f));
    _fseedrnd(7569);             /* first draw: k = 65535 */
    report_float(4, _frnd(10.0f, 20.0f));
    _fseedrnd(16499 + 65536);    /* only the low 16 bits count; second draw: k = 0 */
    _frnd(0.0f, 1.0f);
    report_float(5, _frnd(-3.5f, 0.0f));
    report_float(6, _frnd(5.0f, 5.0f));
    _fseedrnd(4660);             /* back to the default sequence */
    report_float(7, _frnd(0.0f, 1.0f));

    report_float(10, _fsin(90.0f));
    report_float(11, _fcos(180.0f));
    report_float(12, _fsin(-690.0f));
    report_float(13, _ftan(90.0f));
    report_float(14, _fasin(1.0f));
    report_float(15, _facos(-1.0f));
    report_float(16, _fatan(4.0f));
    report_float(17, _fatan2(1.0f, 0.0f));
    report_float(18, _fatan2(0.0f, -1.0f));
    report_float(19, _fsqr(2.0f));
    report_float(20, _ffloor(-1.5f));
    report_float(21, _fceil(-1.5f));
    report_float(22, _fexp(1.0f));
    report_float(23, _flog(0.0f));
    report_float(24, _flog10(1000.0f));
    report(25, _fsqr(-1.0f) != _fsqr(-1.0f)); /* NaN */
}
