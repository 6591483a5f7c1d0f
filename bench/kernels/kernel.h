/* The C side of the compiled-code benchmark: each kernel NAME.c does the work of NAME.kb, calling
 * the same runtime routines by their link names, and ends the same way, with one line
 * "milliseconds checksum" on standard output. */
#ifndef KERNEL_H
#define KERNEL_H

#include "korva_cmds.h"
#include "korva_files.h"
#include "korva_lang.h"

/* WriteLine out, elapsed + " " + checksum: the text made as the Korva program makes it. */
static void writeResult(int elapsed, int checksum) {
    int out = _fwritefile(S("/dev/stdout"));
    _fwriteline(out, __kvStrConcat(__kvStrConcat(__kvStrFromInt(elapsed), S(" ")), __kvStrFromInt(checksum)));
    _fclosefile(out);
}

#endif
