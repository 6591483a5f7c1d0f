/* CurrentDate and CurrentTime, byte by byte: id 1 for the date, id 2 for the time. */
#include "korva_cmds.h"

static RtString *text;

static void spell(int id) {
    int n = _flen(__kvStrLoad(&text));
    for (int i = 1; i <= n; ++i)
        report(id, _fasc(_fmid(__kvStrLoad(&text), i, 1)));
}

void __MAIN(void) {
    __kvStrStore(&text, _fcurrentdate());
    spell(1);
    __kvStrStore(&text, _fcurrenttime());
    spell(2);
    __kvStrStore(&text, 0);
}
