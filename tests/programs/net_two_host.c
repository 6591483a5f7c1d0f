/* Hosts the game named in "game" and reports its player (2) and every message until the other
 * player leaves; answers the message of type 9 with "bye" (type 60) to its sender. */
#include "korva_net.h"

void __MAIN(void) {
    int a, i, t;
    check(_fhostnetgame(GAME()), 2);
    a = _fcreatenetplayer(S("alice"));
    report(2, a);
    writeText("a.ready", S("1"));
    for (i = 0; i < 20; ++i) {
        t = recvWait();
        if (t == 0)
            break;
        dumpMessage();
        if (t == 9)
            check(_fsendnetmsg(60, S("bye"), a, _fnetmsgfrom(), 1), 1);
        if (t == 101 || t == 200)
            break;
    }
    report(99, 1);
}
