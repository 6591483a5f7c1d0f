/* Network play as compiled programs call it, with helpers for programs that run side by side and
 * meet through files in their shared working directory. */
#ifndef KORVA_NET_H
#define KORVA_NET_H

#include "korva_cmds.h"
#include "korva_files.h"

int _fhostnetgame(RtString *game_name);
int _fjoinnetgame(RtString *game_name, RtString *ip_address);
void _fstopnetgame(void);
int _fcreatenetplayer(RtString *name);
void _fdeletenetplayer(int player);
RtString *_fnetplayername(int player);
int _fnetplayerlocal(int player);
int _frecvnetmsg(void);
int _fnetmsgtype(void);
int _fnetmsgfrom(void);
int _fnetmsgto(void);
RtString *_fnetmsgdata(void);
int _fsendnetmsg(int type, RtString *msg, int from_player, int to_player, int reliable);
int _fstartnetgame(void);

/* The first line of a file ("" when it cannot be read). */
static RtString *readText(const char *name) {
    int f = _freadfile(S(name));
    RtString *s;
    if (!f)
        return S("");
    s = _freadline(f);
    _fclosefile(f);
    return s;
}

/* Creates the file `name` holding one line. */
static void writeText(const char *name, RtString *text) {
    int f = _fwritefile(S(name));
    _fwriteline(f, text);
    _fclosefile(f);
}

/* Waits until the file `name` exists (at most about 30 seconds); 1 when it does. */
static int waitFile(const char *name) {
    int i;
    for (i = 0; i < 3000; ++i) {
        if (_ffiletype(S(name)) == 1)
            return 1;
        _fdelay(10);
    }
    return 0;
}

/* Receives the next message, waiting for one (at most about 30 seconds); its type, or 0. */
static int recvWait(void) {
    int i;
    for (i = 0; i < 3000; ++i) {
        if (_frecvnetmsg())
            return _fnetmsgtype();
        _fdelay(10);
    }
    return 0;
}

/* Reports the current message: type, sender, addressee, data length and first byte. */
static void dumpMessage(void) {
    report(1000, _fnetmsgtype());
    report(1001, _fnetmsgfrom());
    report(1002, _fnetmsgto());
    report(1003, _flen(_fnetmsgdata()));
    report(1004, _fasc(_fnetmsgdata()));
}

/* The game's name, from the file "game". */
#define GAME() readText("game")

#endif
