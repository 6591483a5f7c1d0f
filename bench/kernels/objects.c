/* objects.kb in C: the same objects made by the runtime, walked as compiled For Each walks them,
 * inline: the next live object found by following the links (a deleted object has no fields, the
 * list's sentinel no type), the loop variable holding a reference to the object it is on. */
#include "kernel.h"

enum { COUNT = 2000, REPEATS = 15000 };

/* Type Node: Field value, total, flags */
KV_TYPE(Node, 3, KV_FIELD_INT, KV_FIELD_INT, KV_FIELD_INT);
enum { VALUE, TOTAL, FLAGS };

/* The first live object after `o`, or null at the end of the list. */
static RtObject *nextLive(RtObject *o) {
    for (o = o->next; !o->fields; o = o->next)
        if (!o->type)
            return 0;
    return o;
}

static int walk(void) {
    int sum = 0;
    RtObject *n = nextLive(&TYPE(Node)->used);
    if (n)
        n->refs++;
    while (n) {
        FIELD(n, TOTAL) = (FIELD(n, TOTAL) + FIELD(n, VALUE)) & 0xFFFF;
        FIELD(n, VALUE) = (FIELD(n, VALUE) * 5 + 3) & 1023;
        if (FIELD(n, VALUE) > 512)
            FIELD(n, FLAGS) = FIELD(n, FLAGS) + 1;
        sum = sum + FIELD(n, TOTAL) + FIELD(n, FLAGS);
        /* the step: hold the next object, then let go of this one */
        RtObject *next = nextLive(n);
        if (next)
            next->refs++;
        if (--n->refs == 0) {
            n->refs = 1;
            __kvObjRelease(n);
        }
        n = next;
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
