/* sieve.kb in C: a plain array, indexed without bounds checks. Its storage comes from the runtime
 * (_kvDimArray), as the Korva array's does, rather than from a static array: a static array lies
 * in the program image beside the code, and under a user-mode emulator every store to it costs
 * as much as a store into code (the sieve then runs 200 times as long). */
#include "kernel.h"

enum { LIMIT = 100000, REPEATS = 500 };

static RT_ARRAY_LAYOUT(1) storage = {0, KV_FIELD_INT, 1, {LIMIT}};
static int *composite;

static int sieve(void) {
    int count = 0, mixed = 0;
    for (int i = 2; i <= LIMIT; i++)
        composite[i] = 0;
    for (int i = 2; i <= LIMIT; i++) {
        if (composite[i] == 0) {
            count = count + 1;
            mixed = mixed + (i & 255);
            for (int k = i + i; k <= LIMIT; k = k + i)
                composite[k] = 1;
        }
    }
    return count * 1000 + (mixed & 511);
}

void __MAIN(void) {
    __kvDimArray(&storage);
    composite = storage.storage;
    int checksum = 0;
    int start = _fmillisecs();
    for (int r = 1; r <= REPEATS; r++)
        checksum = (checksum * 3 + sieve()) & 0xFFFFFF;
    writeResult(_fmillisecs() - start, checksum);
}
