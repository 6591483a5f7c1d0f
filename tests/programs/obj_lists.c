/* Object lists from compiled code: creation order, first/last/next/previous walks, reordering,
 * each-loops that delete, deleted objects still held by variables, comparisons. List orders are
 * reported as the digits of the objects' ids in walk order. RuntimeStats marks checkpoints. */
#include "korva_lang.h"

/* type Item {id integer, name string, other object} */
KV_TYPE(Item, 3, 1, 3, 4);

static RtObject *a, *b, *c, *it, *tmp;
static RtString *str;

static int forward(void) {
    int v = 0;
    for (RtObject *o = __kvObjFirst(TYPE(Item)); o; o = __kvObjNext(o))
        v = v * 10 + FIELD(o, 0);
    return v;
}

static int backward(void) {
    int v = 0;
    for (RtObject *o = __kvObjLast(TYPE(Item)); o; o = __kvObjPrev(o))
        v = v * 10 + FIELD(o, 0);
    return v;
}

/* item = New Item: item\id = id */
static RtObject *newItem(RtObject **var, int id) {
    RtObject *o = __kvObjNew(TYPE(Item));
    FIELD(o, 0) = id;
    if (var)
        __kvObjStore(var, o);
    return o;
}

void __MAIN(void) {
    /* 1-4: an empty type; New then Delete leaves nothing behind */
    report(1, __kvObjFirst(TYPE(Item)) == 0 && __kvObjLast(TYPE(Item)) == 0);
    __kvObjDelete(newItem(0, 9));
    report(2, __kvObjFirst(TYPE(Item)) == 0);
    report(3, Item.used.next == &Item.used && Item.used.prev == &Item.used);
    _fruntimestats(); /* 0 0 0 */

    /* 10-19: order and reordering */
    newItem(&a, 1);
    newItem(&b, 2);
    newItem(&c, 3);
    report(10, forward());
    report(11, backward());
    __kvObjInsBefore(a, a);
    __kvObjInsAfter(b, b);
    report(12, forward());
    __kvObjInsBefore(c, a); /* the last before the first: it becomes the first */
    report(13, forward());
    report(14, FIELD(__kvObjFirst(TYPE(Item)), 0));
    __kvObjInsAfter(c, b); /* back to the end */
    report(15, forward());
    report(16, backward());
    __kvObjInsAfter(a, c); /* the first after the last */
    report(17, forward());
    __kvObjInsBefore(a, b);
    report(18, forward());

    /* 20-29: a deleted object held by a variable */
    __kvStrStore(STR_FIELD(b, 1), S("bee"));
    __kvObjDelete(b);
    report(20, forward());
    report(21, __kvObjCompare(b, 0));             /* deleted equals null */
    report(22, FIELD(__kvObjNext(b), 0));         /* still linked: steps work from it */
    report(23, FIELD(__kvObjPrev(b), 0));
    _fruntimestats(); /* 0 strings, 2 active, 3 unreleased */
    __kvObjDelete(b);                             /* again: nothing, no second release of "bee" */
    __kvStrStore(&str, S("live"));
    _fruntimestats(); /* 1 string, 2 active, 3 unreleased */
    __kvStrStore(&str, 0);
    __kvObjStore(&b, 0);                          /* the last reference: freed */
    _fruntimestats(); /* 0 2 2 */
    report(24, forward());

    /* 30-35: comparisons */
    report(30, __kvObjCompare(a, a));
    report(31, __kvObjCompare(a, c));
    report(32, __kvObjCompare(0, 0));
    report(33, __kvObjCompare(a, 0));
    __kvObjStore(&tmp, c);
    report(34, __kvObjCompare(tmp, c));
    __kvObjStore(&tmp, 0);

    /* 40-49: each-loops; deleting the current object continues with the next one */
    __kvObjDeleteEach(TYPE(Item));
    __kvObjStore(&a, 0);
    __kvObjStore(&c, 0);
    _fruntimestats(); /* 0 0 0 */
    for (int i = 1; i <= 6; ++i)
        newItem(0, i);
    int visited = 0;
    for (int more = __kvObjEachFirst(&it, TYPE(Item)); more; more = __kvObjEachNext(&it)) {
        visited = visited * 10 + FIELD(it, 0);
        if (FIELD(it, 0) % 2 == 0)
            __kvObjDelete(it);
    }
    report(40, visited);
    report(41, forward());
    report(42, it == 0); /* the loop variable ends null */
    /* a loop that deletes the object after the current one skips it */
    visited = 0;
    for (int more = __kvObjEachFirst(&it, TYPE(Item)); more; more = __kvObjEachNext(&it)) {
        visited = visited * 10 + FIELD(it, 0);
        __kvObjDelete(__kvObjNext(it));
    }
    report(43, visited);
    report(44, forward());
    /* leaving a loop early keeps the reference in the variable */
    __kvObjEachFirst(&it, TYPE(Item));
    __kvObjDelete(it);
    _fruntimestats(); /* 0 1 2 */
    __kvObjStore(&it, 0);
    __kvObjDeleteEach(TYPE(Item));
    report(45, __kvObjEachFirst(&it, TYPE(Item)));
    _fruntimestats(); /* 0 0 0 */

    /* 50: more than one pool block, reused first in, first out */
    for (int i = 0; i < 700; ++i)
        newItem(0, 1);
    int n = 0;
    for (RtObject *o = __kvObjFirst(TYPE(Item)); o; o = __kvObjNext(o))
        ++n;
    report(50, n);
    RtObject *firstFree = Item.free.next;
    RtObject *reused = newItem(0, 1);
    report(51, reused == firstFree);
    __kvObjDeleteEach(TYPE(Item));
    _fruntimestats(); /* 0 0 0 */
}
