/* Hosts the game named in "game" for a crafted peer: greets the first player that joins with
 * "hello" (type 5, to all), reports every message but those of type 20 (which it counts) until one
 * of type 99, then writes "a.done" and waits for "a.exit". */
#include "korva_net.h"

void __MAIN(void) {
    int a, i, t, greeted = 0, flood = 0;
    report(1, _fhostnetgame(GAME()));
    a = _fcreatenetplayer(S("alice"));
    report(2, a);
    writeText("a.ready", S("1"));
    for (i = 0; i < 100000; ++i) {
        t = recvWait();
        if (t == 0)
            break;
        if (t == 20) {
            ++flood;
            continue;
        }
        dumpMessage();
        if (t == 100 && !greeted)
            greeted = _fsendnetmsg(5, S("hello"), a, 0, 1);
        if (t == 99)
            break;
    }
    check(flood > 0, 1); /* the flood of type 20 arrived */
    writeText("a.done", S("1"));
    waitFile("a.exit");
    report(99, 1);
}
