/* One of three machines that send each other reliable messages as fast as they can, for the
 * milliseconds in the file "duration" once all three have met. Role 1 (the number in "case") hosts
 * the game named in "game", the others join it on 127.0.0.1. Each writes "ROLE.ready" once it has
 * its player.
 *
 * Each message (type 1) goes to one other player and holds the number of messages sent to that
 * player before it, so the receiver sees each sender's numbers in order without a gap. At the end
 * each machine sends each other player its total (type 2) and receives until it has both totals,
 * and checks what it can see alone: every message in order, as many as the sender's total, none
 * stray, refused or lost. Reported for the test to match the machines with each other, for each
 * other player k (0 and 1, in the order they became known): 10+k messages received from it, 40+k
 * messages sent to it, 50+k its id; 2 this machine's player. */
#include "korva_net.h"

static int me;
static int others[2], known = 0;
static int received[2], disorder[2], total[2] = {-1, -1}, sent[2];
static int stray = 0, refused = 0, lost = 0;

static int otherOf(int player) {
    int k;
    for (k = 0; k < known; ++k)
        if (others[k] == player)
            return k;
    return -1;
}

/* Takes every message waiting; 1 when there was one. */
static int drain(void) {
    int any = 0;
    while (_frecvnetmsg()) {
        int type = _fnetmsgtype();
        int k = otherOf(_fnetmsgfrom());
        any = 1;
        if (type == 100 && known < 2) {
            others[known++] = _fnetmsgfrom();
        } else if (type == 200) {
            ++lost;
        } else if (type == 1 || type == 2) {
            int value = __kvStrToInt(_fnetmsgdata());
            if (k < 0 || _fnetmsgto() != me) {
                ++stray;
            } else if (type == 1) {
                if (value != received[k])
                    ++disorder[k];
                ++received[k];
            } else {
                total[k] = value;
            }
        }
    }
    return any;
}

void __MAIN(void) {
    int role = chosenCase();
    int duration = __kvStrToInt(readText("duration"));
    int start, k, idle, f;
    if (role == 1)
        report(1, _fhostnetgame(GAME()));
    else
        report(1, _fjoinnetgame(GAME(), S("127.0.0.1")));
    me = _fcreatenetplayer(S("soak"));
    report(2, me);
    f = _fwritefile(__kvStrConcat(__kvStrFromInt(role), S(".ready")));
    _fclosefile(f);
    for (idle = 0; known < 2 && idle < 6000; ++idle)
        if (!drain())
            _fdelay(10);
    start = _fmillisecs();
    while (known == 2 && _fmillisecs() - start < duration) {
        for (k = 0; k < 2; ++k) {
            if (_fsendnetmsg(1, __kvStrFromInt(sent[k]), me, others[k], 1))
                ++sent[k];
            else
                ++refused;
        }
        drain();
    }
    for (k = 0; k < known; ++k)
        if (!_fsendnetmsg(2, __kvStrFromInt(sent[k]), me, others[k], 1))
            ++refused;
    for (idle = 0; known == 2 && (total[0] < 0 || total[1] < 0) && idle < 6000; ++idle)
        if (!drain())
            _fdelay(10);
    for (k = 0; k < 2; ++k) {
        check_item(__LINE__, k, disorder[k], 0);        /* out of order from other player k */
        check_item(__LINE__, k, received[k], total[k]); /* received from k against k's total */
        report(10 + k, received[k]);
        report(40 + k, sent[k]);
        report(50 + k, others[k]);
    }
    check(stray, 0);   /* messages not for this machine's player, or from an unknown one */
    check(refused, 0); /* sends refused */
    check(lost, 0);    /* sessions lost */
    _fstopnetgame();
    report(99, 1);
}
