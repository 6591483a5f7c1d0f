/* ReadString on lengths that the file cannot back: negative, huge, longer than the rest, cut off;
 * and strings holding NUL bytes. */
#include "korva_files.h"

static RtString *big;

void __MAIN(void) {
    int f, out, i;

    f = _freadfile(S("negative.bin"));      /* length -5, then "abcde" */
    report_str(1, _freadstring(f), "");
    report(2, _ffilepos(f));
    report(3, _freadbyte(f));
    report(4, _feof(f));
    _fclosefile(f);

    f = _freadfile(S("huge.bin"));          /* length 0x7fffffff, then "abc" */
    report_str(5, _freadstring(f), "abc");
    report(6, _feof(f));
    report_str(7, _freadstring(f), "");
    _fclosefile(f);

    f = _freadfile(S("long.bin"));          /* length 10, then "abc" */
    report_str(8, _freadstring(f), "abc");
    report(9, _ffilepos(f));
    _fclosefile(f);

    f = _freadfile(S("cut.bin"));           /* two bytes only */
    report_str(10, _freadstring(f), "");
    report(11, _feof(f));
    _fclosefile(f);

    f = _freadfile(S("nul.bin"));           /* "a" NUL "b", then an empty string */
    out = _fwritefile(S("nul-out.bin"));
    _fwritestring(out, _freadstring(f));
    _fwritestring(out, _freadstring(f));
    report(12, _feof(f));
    _fclosefile(out);
    _fclosefile(f);

    /* Strings and lines larger than any buffer. */
    __kvStrStore(&big, S("abcdefg\x01"));
    for (i = 0; i < 14; ++i)
        __kvStrStore(&big, __kvStrConcat(__kvStrLoad(&big), __kvStrLoad(&big)));
    f = _fwritefile(S("big.bin"));
    _fwritebyte(f, 7);
    _fwritestring(f, __kvStrLoad(&big));
    _fwriteline(f, __kvStrLoad(&big));
    _fwriteline(f, __kvStrLoad(&big));
    _fclosefile(f);
    report(13, _ffilesize(S("big.bin")));
    f = _freadfile(S("big.bin"));
    report(14, _freadbyte(f));
    report(15, __kvStrCompare(_freadstring(f), __kvStrLoad(&big)));
    report(16, __kvStrCompare(_freadline(f), __kvStrLoad(&big)));
    report(17, __kvStrCompare(_freadline(f), __kvStrLoad(&big)));
    report(18, _feof(f));
    _fclosefile(f);
    __kvStrStore(&big, 0);

    _fruntimestats();
}
