/* Single-machine behaviour of the network commands, chosen by the number in "case". Each value is
 * checked beside its call; the last statement reports 99 = 1, so the test sees the program ran to
 * its end (the misuse cases end before it, with a runtime error). */
#include "korva_net.h"

void __MAIN(void) {
    int c = chosenCase();
    int a;
    switch (c) {
    case 1: /* names and locality without a game; hosting; an idle receive */
        check_str(_fnetplayername(0), "<all>");
        check_str(_fnetplayername(12345), "<unknown>");
        check(_fnetplayerlocal(12345), 0);
        check(_fhostnetgame(GAME()), 2);
        a = _fcreatenetplayer(S("alice"));
        check(a != 0, 1);
        check(_fnetplayerlocal(a), 1);
        check_str(_fnetplayername(a), "alice");
        check(_frecvnetmsg(), 0);
        check(_fnetmsgtype(), 0);
        check(_fnetmsgfrom(), -1);
        check(_fnetmsgto(), 0);
        check_str(_fnetmsgdata(), "");
        /* a message to all with nobody else there is accepted; from a player not ours is not */
        check(_fsendnetmsg(5, S("hello"), a, 0, 1), 1);
        check(_fsendnetmsg(5, S("hello"), a + 1, 0, 1), 0);
        check(_fsendnetmsg(5, S("hello"), a, 777, 1), 0);
        _fdeletenetplayer(a);
        check(_fnetplayerlocal(a), 0);
        check_str(_fnetplayername(a), "<unknown>");
        _fdeletenetplayer(999); /* unknown: nothing */
        _fstopnetgame();
        check(_fhostnetgame(GAME()), 2);
        _fstopnetgame();
        break;
    case 2: /* failed joins come back with 0, and hosting is allowed after them */
        check(_fjoinnetgame(GAME(), S("127.0.0.1")), 0);
        check(_fjoinnetgame(GAME(), S("127.0.0.1:9")), 0);
        check(_fjoinnetgame(GAME(), S("127.0.0.1:notaport")), 0);
        check(_fhostnetgame(GAME()), 2);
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
        check(_fsendnetmsg(5, _fstring(S("x"), 300000), a, 0, 1), 0);
        check(_fsendnetmsg(5, _fstring(S("x"), 100000), a, 0, 1), 1);
        _fstopnetgame();
        break;
    case 10: /* the connection dialog with no display to show it on: no game */
        check(_fstartnetgame(), 0);
        check(_fhostnetgame(GAME()), 2);
        _fstopnetgame();
        break;
    case 11: /* the connection dialog while hosting */
        _fhostnetgame(GAME());
        _fstartnetgame();
        break;
    }
    report(99, 1);
}
