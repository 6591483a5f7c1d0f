/* Files and listings left open however the program ends; the case file picks the ending. */
#include "korva_files.h"

void __MAIN(void) {
    int c = chosenCase();
    int f = _fwritefile(S("left.txt"));
    int d = _freaddir(S("."));
    int r = _freadfile(S("case"));
    _fwriteline(f, S("unclosed"));
    __kvStrRelease(_fnextfile(d));
    report(1, _freadbyte(r));
    if (c == 2)
        _fend();
    if (c == 3)
        _fruntimeerror(S("Stopped with files open"));
}
