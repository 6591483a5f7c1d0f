/* Values written and read back: the exact bytes of each encoding (checked by the test from the
 * file), and round trips of boundary values for every width. */
#include "korva_files.h"

static int ints[] = {0, 1, -1, 2147483647, -2147483647 - 1, 0x12345678};
static int shorts[] = {0, 1, 65535, 65536 + 5, -2, 0x8000};
static int bytes[] = {0, 127, 128, 255, 256, -1};
static float floats[] = {0.0f, -0.0f, 1.5f, -123.456f, 3.4028235e38f, 1.4e-45f};

union FloatBits {
    float f;
    int i;
};

void __MAIN(void) {
    int f, i;
    union FloatBits u;

    f = _fwritefile(S("encodings.bin"));
    _fwriteint(f, -2);
    _fwriteshort(f, -2);
    _fwritebyte(f, 0x1ff);
    _fwritefloat(f, 1.5f);
    _fwritestring(f, S("abc"));
    _fwritestring(f, S(""));
    _fwriteline(f, S("abc"));
    _fwriteline(f, S(""));
    report(1, _ffilepos(f));
    _fclosefile(f);

    f = _freadfile(S("encodings.bin"));
    report(2, _freadint(f));
    report(3, _freadshort(f));
    report(4, _freadbyte(f));
    report(5, _freadfloat(f) == 1.5f);
    report_str(6, _freadstring(f), "abc");
    report_str(7, _freadstring(f), "");
    report(8, _feof(f));
    report_str(9, _freadline(f), "abc");
    report_str(10, _freadline(f), "");
    report(11, _ffilepos(f));
    report(12, _feof(f));
    _fclosefile(f);

    f = _fwritefile(S("table.bin"));
    for (i = 0; i < 6; ++i) {
        _fwriteint(f, ints[i]);
        _fwriteshort(f, shorts[i]);
        _fwritebyte(f, bytes[i]);
        _fwritefloat(f, floats[i]);
    }
    _fclosefile(f);
    f = _freadfile(S("table.bin"));
    for (i = 0; i < 6; ++i) {
        report(100 + i, _freadint(f));
        report(200 + i, _freadshort(f));
        report(300 + i, _freadbyte(f));
        u.f = _freadfloat(f);
        report(400 + i, u.i);
    }
    _fclosefile(f);

    /* A value cut short by the end of the file keeps the bytes that were there. */
    f = _fwritefile(S("short.bin"));
    _fwriteshort(f, 0x1234);
    _fclosefile(f);
    f = _freadfile(S("short.bin"));
    report(13, _freadint(f));
    report(14, _freadbyte(f));
    _fclosefile(f);

    _fruntimestats();
}
