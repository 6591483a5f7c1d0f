/* A Korva program in a window: the window's title shows the time of day, updated every second,
 * for twenty seconds (or until the window is closed). */
#include "korva.h"
#include "korva_cmds.h"

void __MAIN(void) {
    for (int second = 0; second < 20; ++second) {
        RtString *title = __kvStrConcat(S("Korva Basic clock: "), _fcurrenttime());
        _fapptitle(title);
        _fdelay(1000);
    }
}
