/* Arrays from compiled code: cumulative dimension words, zeroed storage, and redimensioning that
 * releases exactly the old elements (checked with RuntimeStats). */
#include "korva_lang.h"

KV_ARRAY(grid, 1, 2, 3, 4);     /* Dim grid(3, 4) */
KV_ARRAY(cube, 2, 3, 1, 2, 3);  /* Dim cube#(1, 2, 3) */
KV_ARRAY(names, 3, 1, 2);       /* Dim names$(2) */
KV_ARRAY(items, 4, 1, 2);       /* Dim items.Item(2) */
KV_ARRAY(none, 1, 1, -1);       /* Dim none(-1): no elements */
KV_ARRAY(never, 3, 1, 5);       /* never dimensioned */

KV_TYPE(Item, 1, 1);

static int sum(const int *p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i] != 0;
    return s;
}

void __MAIN(void) {
    /* 1-9: numbers */
    __kvDimArray(&grid);
    report(1, grid.dims[0]);
    report(2, grid.dims[1]);
    report(3, grid.storage != 0);
    report(4, sum(grid.storage, 20)); /* nonzero elements */
    grid.storage[3 + 4 * 4] = 99;     /* grid(3, 4), the last element */
    grid.dims[0] = 1;                 /* Dim grid(1, 1) again */
    grid.dims[1] = 1;
    __kvDimArray(&grid);
    report(5, grid.dims[1]);
    report(6, sum(grid.storage, 4));
    __kvDimArray(&cube);
    report(7, cube.dims[0] * 10000 + cube.dims[1] * 100 + cube.dims[2]);
    report(8, sum(cube.storage, 24));
    __kvDimArray(&none);
    report(9, none.dims[0]);

    /* 10-19: strings */
    __kvUndimArray(&never); /* nothing to release */
    report(10, never.storage == 0 && never.dims[0] == 5);
    __kvDimArray(&names);
    for (int i = 0; i < 3; ++i)
        __kvStrStore((RtString **)&names.storage[i], __kvStrFromInt(i));
    _fruntimestats(); /* 3 strings */
    names.dims[0] = 9; /* Dim names$(9): larger than before */
    __kvDimArray(&names);
    report(11, names.dims[0]);
    report(12, sum(names.storage, 10));
    _fruntimestats(); /* 0 strings */
    __kvStrStore((RtString **)&names.storage[0], S("first"));
    __kvStrStore((RtString **)&names.storage[9], S("last"));
    names.dims[0] = 0; /* Dim names$(0): smaller: the old ten elements all go */
    __kvDimArray(&names);
    _fruntimestats(); /* 0 strings */
    __kvStrStore((RtString **)&names.storage[0], S("only"));
    __kvUndimArray(&names);
    report(13, names.storage == 0);
    report(14, names.dims[0]); /* left as it was */
    _fruntimestats(); /* 0 strings */

    /* 20-29: objects */
    __kvDimArray(&items);
    for (int i = 0; i < 3; ++i)
        __kvObjStore((RtObject **)&items.storage[i], __kvObjNew(TYPE(Item)));
    __kvObjDeleteEach(TYPE(Item));
    report(20, __kvObjFirst(TYPE(Item)) == 0);
    _fruntimestats(); /* 0 active, 3 unreleased: the elements hold them */
    __kvUndimArray(&items);
    _fruntimestats(); /* 0 0 */
    items.dims[0] = 1;
    __kvDimArray(&items);
    __kvObjStore((RtObject **)&items.storage[1], __kvObjNew(TYPE(Item)));
    items.dims[0] = 4;
    __kvDimArray(&items); /* the element's reference goes; the object stays on its list */
    report(21, __kvObjFirst(TYPE(Item)) != 0);
    _fruntimestats(); /* 1 active, 1 unreleased */
    __kvObjDeleteEach(TYPE(Item));
    __kvUndimArray(&grid);
    __kvUndimArray(&cube);
    __kvUndimArray(&none);
    __kvUndimArray(&items);
    _fruntimestats(); /* 0 0 0 */
}
