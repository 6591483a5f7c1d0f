/* strings.kb in C, through the same runtime routines and their ownership rules: an argument
 * string belongs to the routine that receives it, a result to the caller. A variable whose text
 * is still needed is copied (__kvStrLoad) to pass it; one about to be replaced by the result hands
 * its own string over, as a C programmer would write it. */
#include "kernel.h"

enum { REPEATS = 300 };

static RtString *build(int n) {
    RtString *s = S("");
    for (int i = 1; i <= n; i++)
        s = __kvStrConcat(__kvStrConcat(s, __kvStrFromInt(i)), S(","));
    return s;
}

static int compare(RtString *s) {
    int count = 0;
    RtString *head = _fleft(__kvStrLoad(&s), 6);
    int last = _flen(__kvStrLoad(&s)) - 6;
    for (int i = 1; i <= last; i++) {
        RtString *piece = _fmid(__kvStrLoad(&s), i, 6);
        if (__kvStrCompare(__kvStrLoad(&piece), __kvStrLoad(&head)) == 0)
            count = count + 1;
        if (__kvStrCompare(piece, __kvStrLoad(&head)) < 0)
            count = count + 3;
    }
    __kvStrRelease(head);
    __kvStrRelease(s);
    return count;
}

void __MAIN(void) {
    int checksum = 0;
    int start = _fmillisecs();
    for (int r = 1; r <= REPEATS; r++) {
        RtString *list = build(200);
        int length = _flen(__kvStrLoad(&list));
        checksum = checksum + length + compare(list);
    }
    writeResult(_fmillisecs() - start, checksum);
}
