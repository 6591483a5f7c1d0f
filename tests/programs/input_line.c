/* Input on a real display: a typed line comes back and stays shown (text mode, or windowed
 * graphics mode when the file "graphics" says 1); in graphics mode also two clicks, with the
 * position in buffer pixels. Then the program stops, showing the line, until its window is closed.
 * The window's title tells the test what the program waits for. */
#include "korva_input.h"
#include "korva_gfx.h"
#include "korva_files.h"

void __MAIN(void) {
    int f = _freadfile(S("graphics"));
    int graphics = _freadint(f);
    _fclosefile(f);
    if (graphics) {
        _fgraphics(640, 480, 0);
        _fcolor(255, 255, 0);
    }
    _fprint(S("Korva"));
    _fapptitle(S("type"));
    report_str(1, _finput(S("name? ")), "hello");
    _fprint(S("done"));
    if (graphics) {
        _fapptitle(S("click"));
        report(2, _fwaitmouse());
        report(3, _fmousex());
        report(4, _fmousey());
        _fapptitle(S("right"));
        report(5, _fwaitmouse());
        report(6, _fmousehit(1));
        report(7, _fmousehit(2));
    }
    _fapptitle(S("shot"));
    _fstop();
}
