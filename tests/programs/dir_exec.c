/* ExecFile: programs started without a shell, waited for; command lines with quotes. */
#include "korva_files.h"

void __MAIN(void) {
    /* The shell sleeps before it writes exec.txt, so the size reported next is that of the text
       only if ExecFile waited for the program to end. */
    report(1, _fexecfile(S("/bin/sh -c \"sleep 0.2; echo one two > exec.txt\"")));
    report(2, _ffilesize(S("exec.txt")));
    /* The inner quotes are escaped, so the two spaces between a and b stay inside one argument. */
    report(3, _fexecfile(S("/bin/sh -c \"printf %s \\\"a  b\\\" > quoted.txt\"")));
    /* A relative program name with backslashes and other capitals, then a quoted argument that
       holds a space. */
    report(4, _fexecfile(S("Bin\\Helper.SH \"x y\" z")));
    report(5, _fexecfile(S("tool.sh")));
    report(6, _fexecfile(S("no_such_program_zz arg")));
    report(7, _fexecfile(S("/no/such/dir/prog")));
    report(8, _fexecfile(S("")));
    report(9, _fexecfile(S("data.txt")));
    report(10, _fopenfile(S("data.txt")) != 0);
    report(11, _fexecfile(S("/bin/sh -c \"ls /proc/self/fd > fds.txt\"")));
    _fruntimestats();
}
