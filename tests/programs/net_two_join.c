/* Joins the game named in "game" on 127.0.0.1 once "a.ready" exists, makes a player (reported as
 * 2) and sends the messages the test expects; leaves after the answer to its type-9 message. Every
 * message received is reported. */
#include "korva_net.h"

void __MAIN(void) {
    int a, b;
    waitFile("a.ready");
    check(_fjoinnetgame(GAME(), S("127.0.0.1")), 1);
    recvWait();
    dumpMessage();
    a = _fnetmsgfrom();
    b = _fcreatenetplayer(S("bob"));
    report(2, b);
    check(_fsendnetmsg(5, S("hello"), b, 0, 1), 1);
    check(_fsendnetmsg(300, S("x"), b, a, 1), 1);
    check(_fsendnetmsg(200, S("y"), b, a, 0), 1);
    check(_fsendnetmsg(256, S("z"), b, 0, 1), 1);
    check(_fsendnetmsg(7, S("spoof"), a, 0, 1), 0); /* not our player */
    check(_fsendnetmsg(9, S("end"), b, a, 1), 1);
    recvWait();
    dumpMessage();
    _fdeletenetplayer(b);
    _fstopnetgame();
    report(99, 1);
}
