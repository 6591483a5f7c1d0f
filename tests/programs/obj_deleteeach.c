/* Delete-each and each-loops when deleting one object frees the next one on the list (a deleted
 * object that only a field of the deleted one still held). The walk must go on along the list and
 * never into the free pool. */
#include "korva_lang.h"

KV_TYPE(T, 2, 1, 4); /* {id integer, ref object} */

static RtObject *held, *it;

static RtObject *make(int id) {
    RtObject *o = __kvObjNew(TYPE(T));
    FIELD(o, 0) = id;
    return o;
}

static int forward(void) {
    int v = 0;
    for (RtObject *o = __kvObjFirst(TYPE(T)); o; o = __kvObjNext(o))
        v = v * 10 + FIELD(o, 0);
    return v;
}

/* The ids of every entry on the used list as digits, 9 for a deleted one. */
static int linked(void) {
    int v = 0;
    for (RtObject *o = T.used.next; o != &T.used; o = o->next)
        v = v * 10 + (o->fields ? FIELD(o, 0) : 9);
    return v;
}

static int freeCount(void) {
    int n = 0;
    for (RtObject *o = T.free.next; o != &T.free; o = o->next)
        ++n;
    return n;
}

/* 1 -> 2 (deleted, held only by 1's field) -> 3 -> 4 */
static void chain(void) {
    RtObject *a = make(1), *b = make(2);
    make(3);
    make(4);
    __kvObjStore(OBJ_FIELD(a, 1), b);
    __kvObjDelete(b);
}

void __MAIN(void) {
    /* 1-5: delete-each */
    chain();
    report(1, linked()); /* 1 9 3 4: the deleted object keeps its place */
    _fruntimestats();    /* 3 active, 4 unreleased */
    __kvObjDeleteEach(TYPE(T));
    report(2, linked()); /* nothing left: 3 and 4 were reached after 2 was freed */
    report(3, freeCount());
    _fruntimestats();    /* 0 0 */

    /* 10-13: an each-loop that deletes its current object, which frees the next */
    chain();
    int visited = 0;
    for (int more = __kvObjEachFirst(&it, TYPE(T)); more; more = __kvObjEachNext(&it)) {
        visited = visited * 10 + FIELD(it, 0);
        __kvObjDelete(it);
    }
    report(10, visited);
    report(11, linked());
    report(12, freeCount());
    _fruntimestats();    /* 0 0 */

    /* 20-23: self references, references to later live objects and a variable's hold */
    RtObject *a = make(1), *b = make(2), *c = make(3);
    __kvObjStore(OBJ_FIELD(a, 1), a);
    __kvObjStore(OBJ_FIELD(b, 1), c);
    __kvObjStore(OBJ_FIELD(c, 1), b);
    __kvObjStore(&held, c);
    __kvObjDeleteEach(TYPE(T));
    report(20, linked()); /* c stays linked for the variable */
    _fruntimestats();     /* 0 active, 1 unreleased */
    report(21, __kvObjFirst(TYPE(T)) == 0);
    __kvObjStore(&held, 0);
    report(22, linked());
    report(23, freeCount());
    _fruntimestats();     /* 0 0 */

    /* 30-32: the pool still works after all that: new objects are whole and in order */
    for (int i = 1; i <= 5; ++i)
        make(i);
    report(30, forward());
    report(31, freeCount());
    __kvObjDeleteEach(TYPE(T));
    report(32, freeCount());
    _fruntimestats();
}
