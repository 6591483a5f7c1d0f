/* LoadSound of each file named in "list" (one name a line, up to an empty line): 1 when it gave a
 * sound, 0 when not; then the strings in use (none: every argument was consumed). */
#include "korva_sound.h"

void __MAIN(void) {
    int f = _freadfile(S("list"));
    int n = 0, s;
    RtString *name = 0;
    for (;;) {
        __kvStrStore(&name, _freadline(f));
        if (__kvStrCompare(__kvStrLoad(&name), S("")) == 0)
            break;
        s = _floadsound(__kvStrLoad(&name));
        report(100 + n, s != 0);
        if (s)
            _ffreesound(s);
        ++n;
    }
    __kvStrStore(&name, 0);
    _fclosefile(f);
    _fruntimestats();
}
