/* Directory listings, file type and size, creating and removing directories, copying and deleting
 * files, the current directory. Names are written as Windows programs write them. */
#include "korva_files.h"

/* Writes every name of a listing to a file, one a line; reports what NextFile gives afterwards. */
static void listTo(RtString *dirname, RtString *file, int id) {
    /* Each name is taken from NextFile until it gives the empty string. */
    int d = _freaddir(dirname);
    int out = _fwritefile(file);
    RtString *name;
    for (;;) {
        name = _fnextfile(d);
        if (__kvStrCompare(__kvStrLoad(&name), S("")) == 0)
            break;
        _fwriteline(out, name);
    }
    /* The empty string that ended the loop is released here. */
    __kvStrRelease(name);
    _fclosefile(out);
    /* Two more calls after the end must still give the empty string, which is why each listing
       uses the ids id and id+1 and the callers step by two. */
    report_str(id, _fnextfile(d), "");
    report_str(id + 1, _fnextfile(d), "");
    _fclosedir(d);
}

void __MAIN(void) {
    int f;

    listTo(S("levels\\"), S("list1.txt"), 1);
    /* The same directory, in capitals and without the trailing backslash. */
    listTo(S("LEVELS"), S("list2.txt"), 3);
    /* ReadDir is given a missing name, then a file instead of a directory. */
    report(5, _freaddir(S("missing")));
    report(6, _freaddir(S("levels\\one.txt")));

    report(10, _ffiletype(S("levels")));
    report(11, _ffiletype(S("Levels\\One.txt")));
    report(12, _ffiletype(S("LEVELS\\ONE.TXT")));
    report(13, _ffiletype(S("missing")));
    /* Wildcard patterns go to FileType: one that matches, one that matches nothing, and a bare
       star. */
    report(14, _ffiletype(S("levels\\*.dat")));
    report(15, _ffiletype(S("levels\\*.none")));
    report(16, _ffiletype(S("levels\\*")));
    report(17, _ffiletype(S("levels\\sub")));

    report(20, _ffilesize(S("levels\\two.dat")));
    report(21, _ffilesize(S("levels")));
    report(22, _ffilesize(S("missing")));
    /* A wildcard in FileSize. */
    report(23, _ffilesize(S("levels\\o?e.*")));

    _fcreatedir(S("NewDir"));
    report(30, _ffiletype(S("newdir")));
    /* A second CreateDir on a directory that already exists, then a removal under another case. */
    _fcreatedir(S("NewDir"));
    _fdeletedir(S("NEWDIR"));
    report(31, _ffiletype(S("NewDir")));
    /* The levels directory still holds files, so report 32 shows whether DeleteDir removes it
       anyway. */
    _fdeletedir(S("levels"));
    report(32, _ffiletype(S("levels")));
    /* The parent nodir does not exist. */
    _fcreatedir(S("nodir\\deeper"));
    report(33, _ffiletype(S("nodir")));

    _fcopyfile(S("levels\\one.txt"), S("Copy.txt"));
    report(40, _ffilesize(S("copy.txt")));
    /* The source and the target are the same file under two cases. */
    _fcopyfile(S("copy.txt"), S("COPY.TXT"));
    report(41, _ffilesize(S("copy.txt")));
    _fcopyfile(S("missing"), S("copy2.txt"));
    report(42, _ffiletype(S("copy2.txt")));
    /* The source is a directory, so report 43 shows whether anything was made. */
    _fcopyfile(S("levels"), S("copy3.txt"));
    report(43, _ffiletype(S("copy3.txt")));
    /* The target's directory, save, does not exist beforehand. */
    _fcopyfile(S("levels\\two.dat"), S("save\\Two.dat"));
    report(44, _ffilesize(S("SAVE\\TWO.DAT")));
    _fdeletefile(S("COPY.TXT"));
    report(45, _ffiletype(S("copy.txt")));
    /* DeleteFile is given a directory. */
    _fdeletefile(S("levels\\sub"));
    report(46, _ffiletype(S("levels\\sub")));

    f = _fwritefile(S("cwd.txt"));
    _fwriteline(f, _fcurrentdir());
    /* A nested path in capitals with a backslash; the next call climbs both levels in one step. */
    _fchangedir(S("LEVELS\\SUB"));
    _fwriteline(f, _fcurrentdir());
    _fchangedir(S("..\\.."));
    _fchangedir(S("levels"));
    report(50, _ffilesize(S("one.txt")));
    /* After a change to a missing directory, the written path shows whether the current directory
       moved. */
    _fchangedir(S("missing"));
    _fwriteline(f, _fcurrentdir());
    _fchangedir(S(".."));
    _fwriteline(f, _fcurrentdir());
    _fclosefile(f);

    _fruntimestats();
}
