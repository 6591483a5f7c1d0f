/* Runs the connection dialog and reports its result (1). The window's title says where the
 * program is: "dialog" before the dialog, "result N" after it. With 1 in "case", after creating
 * or joining a game it makes a player and reports the type of the first message (2): the other
 * machine's player becoming known (100). The machine that created the game then ends; the one
 * that joined reports the next message (3): the other player leaving (101). */
#include "korva_net.h"

/* The type of the next message, waiting up to about two minutes; 0 when none came. */
static int nextMessage(void) {
    int i, t = 0;
    for (i = 0; i < 4 && t == 0; ++i)
        t = recvWait();
    return t;
}

void __MAIN(void) {
    int r;
    _fapptitle(S("dialog"));
    r = _fstartnetgame();
    report(1, r);
    _fapptitle(__kvStrConcat(S("result "), __kvStrFromInt(r)));
    if (r != 0 && chosenCase() == 1) {
        _fcreatenetplayer(S(r == 2 ? "host" : "guest"));
        report(2, nextMessage());
        if (r == 1)
            report(3, nextMessage());
    }
    _fend(); /* without the "Program has ended" box of a program that returns */
}
