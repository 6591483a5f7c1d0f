/* Keys typed on a real display (text mode, or windowed graphics mode when the file "graphics"
 * says 1): the characters of ten typed keys, the hit counts, then a held key. The window's title
 * tells the test what the program waits for. */
#include "korva_input.h"
#include "korva_gfx.h"
#include "korva_files.h"

void __MAIN(void) {
    int i;
    int f = _freadfile(S("graphics"));
    int graphics = _freadint(f);
    _fclosefile(f);
    if (graphics)
        _fgraphics(640, 480, 0);
    _fapptitle(S("type"));
    /* A key is translated when it is taken, with the modifiers held then: the shifted key comes
     * alone, after the others. */
    for (i = 0; i < 9; ++i)
        report(i, _fwaitkey());
    _fapptitle(S("shift"));
    report(9, _fwaitkey());
    report(20, _fkeyhit(30));
    report(21, _fkeyhit(2));
    report(22, _fkeyhit(200));
    report(23, _fkeyhit(203));
    report(24, _fkeyhit(205));
    report(25, _fkeyhit(208));
    report(26, _fkeyhit(156));
    report(27, _fkeyhit(28));
    report(28, _fkeyhit(14));
    _fapptitle(S("hold"));
    while (!_fkeydown(45))
        if (graphics)
            _fflip(0);
    report(30, _fkeydown(45));
    report(31, _fkeydown(45 + 256));
    _fapptitle(S("release"));
    while (_fkeydown(45))
        if (graphics)
            _fflip(0);
    report(32, _fkeydown(45));
    _fend(); /* under the host a program that returns shows a box; End does not */
}
