/* objects.kb in C: the same objects made by the runtime, walked with its list steps. */
#include "kernel.h"

enum { COUNT = 2000, REPEATS = 15000 };

/* Type Node: Field value, total, flags */
KV_TYPE(Node, 3, KV_FIELD_INT, KV_FIELD_INT, KV_FIELD_INT);
enum { VALUE, TOTAL, FLAGS };

static int walk(void) {
    int sum = 0;
    for (RtObject *n = __kvObjFirst(TYPE(Node)); n; n = __kvObjNext(n)) {
        FIELD(n, TOTAL) = (FIELD(n, TOTAL) + FIELD(n, VALUE)) & 0xFFFF;
        FIELD(n, VALUE) = (FIELD(n, VALUE) * 5 + 3) & 1023;
        if (FIELD(n, VALUE) > 512)
            FIELD(n, FLAGS) = FIELD(n, FLAGS) + 1;
        sum = sum + FIELD(n, TOTAL) + FIELD(n, FLAGS);
    }
    return sum;
}

void __MAIN(void) {
    for (int i = 1; i <= COUNT; i++)
        FIELD(__kvObjNew(TYPE(Node)), VALUE) = i;
    int checksum = 0;
    int start = _fmillisecs();
    for (int r = 1; r <= REPEATS; r++)
        checksum = checksum ^ walk();
    writeResult(_fmillisecs() - start, checksum);
}
