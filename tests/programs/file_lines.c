/* ReadLine with every line end, and the end state that sticks once it is reached. */
#include "korva_files.h"

void __MAIN(void) {
    int f, out;

    /* "a" CR LF "b" CR "c" LF "d" */
    f = _freadfile(S("lines.txt"));
    report(1, _feof(f));
    report_str(2, _freadline(f), "a");
    report_str(3, _freadline(f), "b");
    report_str(4, _freadline(f), "c");
    report_str(5, _freadline(f), "d");
    report_str(6, _freadline(f), "");
    report(7, _feof(f));
    _fclosefile(f);

    /* "x" CR CR LF "y" CR: the second CR ends an empty line. */
    f = _freadfile(S("crcr.txt"));
    report_str(10, _freadline(f), "x");
    report_str(11, _freadline(f), "");
    report_str(12, _freadline(f), "y");
    report(13, _feof(f));
    _fclosefile(f);

    /* Once Eof has found the end, nothing is read again, not even after a seek. */
    f = _freadfile(S("lines.txt"));
    report(20, _fseekfile(f, 9));
    report(21, _feof(f));
    report(22, _fseekfile(f, 0));
    report(23, _ffilepos(f));
    report(24, _freadbyte(f));
    report(25, _feof(f));
    report_str(26, _freadline(f), "");
    report(27, _freadint(f));
    _fclosefile(f);

    /* Eof looks without taking. */
    f = _freadfile(S("lines.txt"));
    report(30, _feof(f));
    report(31, _freadbyte(f));
    report(32, _ffilepos(f));
    _fclosefile(f);

    /* Every byte value passes through a line unchanged. */
    f = _freadfile(S("bytes.txt"));
    out = _fwritefile(S("bytes-out.txt"));
    _fwriteline(out, _freadline(f));
    _fwriteline(out, _freadline(f));
    _fclosefile(out);
    _fclosefile(f);

    _fruntimestats();
}
