/* String commands from compiled code: each result is reported as a comparison with the text
 * expected (0 = equal), lengths and codes as values; RuntimeStats shows that nothing was kept. */
#include "korva_cmds.h"

static RtString *var;

void __MAIN(void) {
    report_str(1, _fleft(S("abc"), 0), "");
    report_str(2, _fleft(S("abc"), 5), "abc");
    report_str(3, _fright(S("abc"), 2), "bc");
    report_str(4, _fright(S("abc"), 9), "abc");
    report_str(5, _fmid(S("abcdef"), 2, 3), "bcd");
    report_str(6, _fmid(S("abcdef"), 4, -1), "def");
    report_str(7, _fmid(S("abc"), 4, -1), "");
    report(8, _finstr(S("abcabc"), S("bc"), 1));
    report(9, _finstr(S("abcabc"), S("bc"), 3));
    report(10, _finstr(S("abc"), S(""), 4));
    report(11, _finstr(S("abc"), S(""), 5));
    report(12, _finstr(S("abc"), S("c"), 4));
    report_str(13, _fstring(S("ab"), 3), "ababab");
    report_str(14, _fstring(S("ab"), -1), "");
    report_str(15, _flset(S("abc"), 5), "abc  ");
    report_str(16, _frset(S("abc"), 5), "  abc");
    report_str(17, _flset(S("abcdef"), 3), "abc");
    report_str(18, _frset(S("abcdef"), 3), "def");
    report_str(19, _ftrim(S("\t  a b\r\n")), "a b");
    report_str(20, _fhex(255), "000000FF");
    report_str(21, _fhex(-1), "FFFFFFFF");
    report_str(22, _fbin(5), "00000000000000000000000000000101");
    report(23, _fasc(S("")));
    report(24, _fasc(S("\310")));
    report_str(25, _fchr(321), "A");
    report(26, _flen(_fchr(0)));
    report(27, _fasc(_fchr(0)));
    report_str(28, _fupper(S("a\341z")), "A\341Z");
    report_str(29, _flower(S("A\301Z")), "a\301z");
    report_str(30, _freplace(S("xxyy"), S("xy"), S("")), "");
    report_str(31, _freplace(S("aXa"), S("a"), S("aa")), "aaXaa");
    report_str(32, _freplace(S("abc"), S(""), S("x")), "abc");
    /* A result passed straight into the next command, as nested calls do. */
    __kvStrStore(&var, _fupper(_fmid(_freplace(S("one-two-three"), S("-"), S(" ")), 5, 3)));
    report_str(33, __kvStrLoad(&var), "TWO");
    report(34, _flen(_fstring(__kvStrLoad(&var), 1000)));
    __kvStrStore(&var, 0);
    _fruntimestats();
}
