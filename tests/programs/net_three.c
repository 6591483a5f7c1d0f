/* One of three machines of the game named in "game", by the number in "case": 1 hosts (and is
 * killed by the test once everyone has met), 2 and 3 join on 127.0.0.1; 2 takes over as the host
 * and then leaves, and 3 goes on alone as the host. Every message received is reported; files in
 * the working directory say how far each machine has come. */
#include "korva_net.h"

/* Receives and reports messages until one of type `type` arrives; 1 when it did. */
static int until(int type) {
    int i, t;
    for (i = 0; i < 20; ++i) {
        t = recvWait();
        if (t == 0)
            return 0;
        dumpMessage();
        if (t == type)
            return 1;
    }
    return 0;
}

void __MAIN(void) {
    int c = chosenCase();
    if (c == 1) {
        report(1, _fhostnetgame(GAME()));
        report(2, _fcreatenetplayer(S("alice")));
        writeText("a.ready", S("1"));
        until(100);
        until(100);
        writeText("a.met", S("1"));
        recvWait(); /* killed here */
    } else if (c == 2) {
        waitFile("a.ready");
        report(1, _fjoinnetgame(GAME(), S("127.0.0.1")));
        until(100);
        report(2, _fcreatenetplayer(S("bob")));
        writeText("b.ready", S("1"));
        until(100);
        writeText("b.met", S("1"));
        until(102);
        waitFile("c.sawa");
        _fstopnetgame();
    } else {
        waitFile("b.ready");
        report(1, _fjoinnetgame(GAME(), S("127.0.0.1")));
        until(100);
        until(100);
        report(2, _fcreatenetplayer(S("carol")));
        until(101);
        writeText("c.sawa", S("1"));
        until(102);
    }
    report(99, 1);
}
