/* The text form of objects: every field kind, null and deleted objects, the root marker, the depth
 * limit. Each text is reported as a comparison with the expected text (0 = equal). */
#include "korva_lang.h"

KV_TYPE(Mixed, 4, 1, 2, 3, 4);  /* {integer, float, string, object} */
KV_TYPE(Pair, 2, 1, 3);         /* {integer, string} */
KV_TYPE(Link, 1, 4);            /* {object} */
KV_TYPE(Node, 2, 1, 4);         /* {integer, object} */
KV_TYPE(Odd, 2, 9, 1);          /* a type code the runtime does not know, then an integer */

static RtObject *m, *p, *x, *y, *z, *nodes[10];

static void setFloat(RtObject *o, int i, float f) {
    *(float *)&FIELD(o, i) = f;
}

void __MAIN(void) {
    m = __kvObjNew(TYPE(Mixed));
    FIELD(m, 0) = 1;
    setFloat(m, 1, 2.5f);
    __kvStrStore(STR_FIELD(m, 2), S("abc"));
    report_str(1, __kvObjToStr(m), "[1,2.500000,\"abc\",[NULL]]");
    FIELD(m, 0) = -3;
    setFloat(m, 1, -0.5f);
    __kvStrStore(STR_FIELD(m, 2), S(""));
    report_str(2, __kvObjToStr(m), "[-3,-0.500000,\"\",[NULL]]");

    p = __kvObjNew(TYPE(Pair));
    FIELD(p, 0) = 7;
    report_str(3, __kvObjToStr(p), "[7,\"\"]");
    __kvObjStore(OBJ_FIELD(m, 3), p);
    report_str(4, __kvObjToStr(m), "[-3,-0.500000,\"\",[7,\"\"]]");
    __kvObjDelete(p); /* still referenced by m, but deleted */
    report_str(5, __kvObjToStr(m), "[-3,-0.500000,\"\",[NULL]]");
    report_str(6, __kvObjToStr(p), "[NULL]");
    report_str(7, __kvObjToStr(0), "[NULL]");

    /* cycles: through the root, onto itself, and one that avoids the root */
    x = __kvObjNew(TYPE(Link));
    y = __kvObjNew(TYPE(Link));
    __kvObjStore(OBJ_FIELD(x, 0), y);
    __kvObjStore(OBJ_FIELD(y, 0), x);
    report_str(10, __kvObjToStr(x), "[[[ROOT]]]");
    report_str(11, __kvObjToStr(y), "[[[ROOT]]]");
    z = __kvObjNew(TYPE(Link));
    __kvObjStore(OBJ_FIELD(z, 0), z);
    report_str(12, __kvObjToStr(z), "[[ROOT]]");
    __kvObjStore(OBJ_FIELD(x, 0), z); /* x -> z -> z: the cycle is below the root */
    report_str(13, __kvObjToStr(x), "[[[[[[[[....]]]]]]]]");
    __kvObjStore(OBJ_FIELD(z, 0), x); /* x -> z -> x */
    report_str(14, __kvObjToStr(z), "[[[ROOT]]]");

    /* a chain of ten: the ninth object is at depth 8 */
    for (int i = 0; i < 10; ++i) {
        nodes[i] = __kvObjNew(TYPE(Node));
        FIELD(nodes[i], 0) = i + 1;
        if (i)
            __kvObjStore(OBJ_FIELD(nodes[i - 1], 1), nodes[i]);
    }
    report_str(20, __kvObjToStr(nodes[0]), "[1,[2,[3,[4,[5,[6,[7,[8,....]]]]]]]]");
    report_str(21, __kvObjToStr(nodes[1]), "[2,[3,[4,[5,[6,[7,[8,[9,....]]]]]]]]");
    report_str(22, __kvObjToStr(nodes[2]), "[3,[4,[5,[6,[7,[8,[9,[10,[NULL]]]]]]]]]");
    /* depth and root are back to their start after a text that hit the limit */
    report_str(23, __kvObjToStr(nodes[8]), "[9,[10,[NULL]]]");

    RtObject *odd = __kvObjNew(TYPE(Odd));
    FIELD(odd, 1) = 5;
    report_str(30, __kvObjToStr(odd), "[???,5]");

    /* everything released: only the objects' own strings were live */
    _fruntimestats();
    __kvObjDeleteEach(TYPE(Mixed));
    __kvObjDeleteEach(TYPE(Pair));
    __kvObjDeleteEach(TYPE(Link));
    __kvObjDeleteEach(TYPE(Node));
    __kvObjDeleteEach(TYPE(Odd));
    _fruntimestats();
}
