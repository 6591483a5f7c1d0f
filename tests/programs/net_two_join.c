/* Joins the game named in "game" on 127.0.0.1 once "a.ready" exists, makes a player and sends
 * the messages the test expects; leaves after the answer to its type-9 message. */
#include "korva_net.h"

void __MAIN(void) {
    int a, b;
    waitFile("a.ready");
    report(1, _fjoinnetgame(GAME(), S("127.0.0.1")));
    recvWait();
    dumpMessage();
    a = _fnetmsgfrom();
    b = _fcreatenetplayer(S("bob"));
    report(2, b);
    report(3, _fsendnetmsg(5, S("hello"), b, 0, 1));
    report(4, _fsendnetmsg(300, S("x"), b, a, 1));
    report(5, _fsendnetmsg(200, S("y"), b, a, 0));
    report(6, _fsendnetmsg(256, S("z"), b, 0, 1));
    report(7, _fsendnetmsg(7, S("spoof"), a, 0, 1)); /* not our player */
    report(8, _fsendnetmsg(9, S("end"), b, a, 1));
    recvWait();
    dumpMessage();
    _fdeletenetplayer(b);
    _fstopnetgame();
    report(99, 1);
}
