/* One machine of a session whose machines come and go as the test says. The number in "case" is
 * the machine's role: role 1 hosts the game named in "game", any other joins it on 127.0.0.1.
 * Each makes a player and writes its id to "ROLE.ready"; then it reports every message it receives, writing
 * "ROLE.N" after the Nth, until the file "ROLE.leave" tells it to leave (StopNetGame, then
 * "ROLE.left") or the file "end" tells every machine to end. */
#include "korva_net.h"

/* "ROLE" followed by `suffix`. */
static RtString *roleFile(int role, RtString *suffix) {
    return __kvStrConcat(__kvStrFromInt(role), suffix);
}

static void writeLine(RtString *file, RtString *line) {
    int f = _fwritefile(file);
    _fwriteline(f, line);
    _fclosefile(f);
}

static void mark(RtString *file) {
    writeLine(file, S("1"));
}

void __MAIN(void) {
    int role = chosenCase();
    int seen = 0;
    int i, me;
    if (role == 1)
        check(_fhostnetgame(GAME()), 2);
    else
        check(_fjoinnetgame(GAME(), S("127.0.0.1")), 1);
    me = _fcreatenetplayer(__kvStrConcat(S("player "), __kvStrFromInt(role)));
    report(2, me);
    writeLine(roleFile(role, S(".ready")), __kvStrFromInt(me));
    /* About a minute at most, so that a broken run ends. */
    for (i = 0; i < 6000; ++i) {
        if (_ffiletype(S("end")) == 1)
            break;
        if (_ffiletype(roleFile(role, S(".leave"))) == 1) {
            _fstopnetgame();
            mark(roleFile(role, S(".left")));
            break;
        }
        if (_frecvnetmsg()) {
            dumpMessage();
            ++seen;
            mark(roleFile(role, __kvStrConcat(S("."), __kvStrFromInt(seen))));
        } else {
            _fdelay(10);
        }
    }
    report(99, 1);
}
