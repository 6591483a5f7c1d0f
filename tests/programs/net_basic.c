/* Single-machine behaviour of the network commands, chosen by the number in "case". */
#include "korva_net.h"

void __MAIN(void) {
    int c = chosenCase();
    int a, r;
    switch (c) {
    case 1: /* names and locality without a game; hosting; an idle receive */
        report_str(1, _fnetplayername(0), "<all>");
        report_str(2, _fnetplayername(12345), "<unknown>");
        report(3, _fnetplayerlocal(12345));
        report(4, _fhostnetgame(GAME()));
        a = _fcreatenetplayer(S("alice"));
        report(5, a != 0);
        report(6, _fnetplayerlocal(a));
        report_str(7, _fnetplayername(a), "alice");
        report(8, _frecvnetmsg());
        report(9, _fnetmsgtype());
        report(10, _fnetmsgfrom());
        report(11, _fnetmsgto());
        report_str(12, _fnetmsgdata(), "");
        /* a message to all with nobody else there is accepted; from a player not ours is not */
        report(13, _fsendnetmsg(5, S("hello"), a, 0, 1));
        report(14, _fsendnetmsg(5, S("hello"), a + 1, 0, 1));
        report(15, _fsendnetmsg(5, S("hello"), a, 777, 1));
        _fdeletenetplayer(a);
        report(16, _fnetplayerlocal(a));
        report_str(17, _fnetplayername(a), "<unknown>");
        _fdeletenetplayer(999); /* unknown: nothing */
        _fstopnetgame();
        report(18, _fhostnetgame(GAME()));
        _fstopnetgame();
        break;
    case 2: /* failed joins come back with 0, and hosting is allowed after them */
        report(1, _fjoinnetgame(GAME(), S("127.0.0.1")));
        report(2, _fjoinnetgame(GAME(), S("127.0.0.1:9")));
        report(3, _fjoinnetgame(GAME(), S("127.0.0.1:notaport")));
        report(4, _fhostnetgame(GAME()));
        _fstopnetgame();
        break;
    case 3: /* hosting twice */
        _fhostnetgame(GAME());
        _fhostnetgame(GAME());
        break;
    case 4: /* joining while hosting */
        _fhostnetgame(GAME());
        _fjoinnetgame(GAME(), S("127.0.0.1"));
        break;
    case 5:
        _frecvnetmsg();
        break;
    case 6:
        _fcreatenetplayer(S("x"));
        break;
    case 7:
        _fsendnetmsg(1, S("x"), 1, 0, 1);
        break;
    case 8:
        _fdeletenetplayer(1);
        break;
    case 9: /* a message larger than the session layer carries is refused */
        _fhostnetgame(GAME());
        a = _fcreatenetplayer(S("alice"));
        r = _fsendnetmsg(5, _fstring(S("x"), 300000), a, 0, 1);
        report(1, r);
        report(2, _fsendnetmsg(5, _fstring(S("x"), 100000), a, 0, 1));
        _fstopnetgame();
        break;
    case 10: /* the connection dialog with no display to show it on: no game */
        report(1, _fstartnetgame());
        report(2, _fhostnetgame(GAME()));
        _fstopnetgame();
        break;
    case 11: /* the connection dialog while hosting */
        _fhostnetgame(GAME());
        _fstartnetgame();
        break;
    }
    report(99, 1);
}
