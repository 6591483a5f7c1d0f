/* The three open modes, failures to open, reads and writes mixed on one stream, writes that
 * fail and stick, and names as Windows programs write them. */
#include "korva_files.h"

void __MAIN(void) {
    int f;

    report(1, _fopenfile(S("missing.txt")));
    report(2, _freadfile(S("missing.txt")));
    report(3, _freadfile(S(".")));
    report(4, _fopenfile(S("nodir\\x.txt")));
    report(5, _fwritefile(S("nodir\\x.txt")));

    /* WriteFile empties an existing file. */
    f = _fwritefile(S("existing.txt"));
    report(6, f != 0);
    _fclosefile(f);

    /* Reads and writes follow each other without a seek between them. */
    f = _fopenfile(S("mix.bin"));
    report(10, _freadbyte(f));
    _fwritebyte(f, 'x');
    report(11, _freadbyte(f));
    report(12, _fseekfile(f, 6));
    _fwriteline(f, S("G"));
    report(13, _ffilepos(f));
    report(14, _fseekfile(f, -1));
    report(15, _ffilepos(f));
    report(16, _fseekfile(f, 1));
    report(17, _freadbyte(f));
    _fclosefile(f);

    /* Eof on a write-only stream: nothing to read; later writes are dropped. */
    f = _fwritefile(S("w.txt"));
    _fwritebyte(f, 'k');
    report(20, _feof(f));
    _fwritebyte(f, 'z');
    _fclosefile(f);

    /* Eof on an empty file opened for reading and writing: its writes are dropped too. */
    f = _fopenfile(S("empty.txt"));
    report(21, _feof(f));
    _fwriteline(f, S("lost"));
    _fclosefile(f);

    /* A write to a read-only stream fails and the stream reads nothing more. */
    f = _freadfile(S("ro.txt"));
    _fwritebyte(f, 'j');
    report(22, _freadbyte(f));
    report(23, _feof(f));
    _fclosefile(f);

    /* Names with backslashes and another case; a new file in an existing directory. */
    f = _freadfile(S("data\\LEVEL1.TXT"));
    report_str(30, _freadline(f), "level one");
    _fclosefile(f);
    f = _fwritefile(S("DATA\\New.dat"));
    _fwriteline(f, S("new"));
    _fclosefile(f);
    f = _fopenfile(S("Data\\..\\DATA\\level1.txt"));
    report(31, f != 0);
    _fclosefile(f);
}
