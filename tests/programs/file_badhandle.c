/* Commands given a handle that names no live object of their kind; the case file picks one. */
#include "korva_files.h"

/* Returns the handle of a file that is already closed, so it names no live file. */
static int closedFile(void) {
    int f = _fwritefile(S("closed.txt"));
    _fclosefile(f);
    return f;
}

/* Returns the handle of a listing that is already closed. */
static int closedDir(void) {
    int d = _freaddir(S("."));
    _fclosedir(d);
    return d;
}

void __MAIN(void) {
    int c = chosenCase();
    report(1, c);
    switch (c) {
    /* Handle zero. */
    case 1: _fclosefile(0); break;
    case 2: _freadbyte(closedFile()); break;
    case 3: _fwriteint(closedFile(), 1); break;
    case 4: _fclosefile(closedFile()); break;
    case 5: _fwriteline(closedFile(), S("text")); break;
    case 6: _ffilepos(closedFile()); break;
    /* A listing handle is given to Eof, a command for files. */
    case 7: _feof(_freaddir(S("."))); break;
    case 8: _freadline(12345); break;
    case 20: _fclosedir(0); break;
    case 21: _fnextfile(closedDir()); break;
    case 22: _fclosedir(closedDir()); break;
    /* A file handle is given to NextFile, a command for listings. */
    case 23: _fnextfile(_fwritefile(S("file.txt"))); break;
    }
    /* Reported only when the chosen command lets the program go on. */
    report(2, 0);
}
