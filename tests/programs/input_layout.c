/* Keys typed on a real display under the keyboard layout the test set: the character of each of
 * the keys WaitKey takes (as many as the number in "case"; the title says how many were taken,
 * "got N", so that the test can hold modifiers until then), then a line typed into Input, reported
 * byte by byte (101, 102, ...) after its length (100). */
#include "korva_input.h"
#include "korva_cmds.h"
#include "korva_files.h"

void __MAIN(void) {
    int i, n = chosenCase();
    RtString *line;
    _fapptitle(S("got 0"));
    for (i = 0; i < n; ++i) {
        report(i, _fwaitkey());
        _fapptitle(__kvStrConcat(S("got "), __kvStrFromInt(i + 1)));
    }
    _fapptitle(S("line"));
    line = _finput(S("? "));
    report(100, _flen(__kvStrLoad(&line)));
    for (i = 1; i <= _flen(__kvStrLoad(&line)); ++i)
        report(100 + i, _fasc(_fmid(__kvStrLoad(&line), i, 1)));
    __kvStrRelease(line);
    _fend();
}
