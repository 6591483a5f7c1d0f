/* Text to float from compiled code, at the program's single precision: every line of the file
 * "texts" is converted and its bit pattern reported, numbered from 1. */
#include "korva_files.h"

void __MAIN(void) {
    int f = _freadfile(S("texts"));
    int n = 0;
    while (!_feof(f))
        report_float(++n, __kvStrToFloat(_freadline(f)));
    _fclosefile(f);
}
