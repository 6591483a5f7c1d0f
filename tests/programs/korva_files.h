/* File streams, directories and the file system as compiled programs call them. */
#ifndef KORVA_FILES_H
#define KORVA_FILES_H

#include "korva.h"

int _fopenfile(RtString *filename);
int _freadfile(RtString *filename);
int _fwritefile(RtString *filename);
void _fclosefile(int file);
int _ffilepos(int file);
int _feof(int file);
int _fseekfile(int file, int pos);
int _freadbyte(int file);
int _freadshort(int file);
/* The input tests read the file "graphics" with this: the test writes four bytes, the first 1 or
   0, and any nonzero value chooses graphics mode. */
int _freadint(int file);
float _freadfloat(int file);
RtString *_freadline(int file);
RtString *_freadstring(int file);
void _fwritebyte(int file, int value);
void _fwriteshort(int file, int value);
void _fwriteint(int file, int value);
void _fwritefloat(int file, float value);
void _fwriteline(int file, RtString *text);
void _fwritestring(int file, RtString *text);

int _freaddir(RtString *dirname);
RtString *_fnextfile(int dir);
void _fclosedir(int dir);
RtString *_fcurrentdir(void);
void _fchangedir(RtString *dir);
void _fcreatedir(RtString *dir);
void _fdeletedir(RtString *dir);
int _ffiletype(RtString *file);
int _ffilesize(RtString *file);
void _fcopyfile(RtString *file, RtString *to);
void _fdeletefile(RtString *file);
int _fexecfile(RtString *exefile);

/* The number in the file "case" (one decimal line) chooses what a program does. */
static int chosenCase(void) {
    int f = _freadfile(S("case"));
    int n = 0;
    int c;
    /* A file that cannot be opened gives 0, so a missing "case" file chooses case 0. */
    if (!f)
        return 0;
    /* Digits are taken until the first byte outside '0'..'9', such as the newline: "12\n" gives 1,
       then 12, then stops. A first byte that is not a digit leaves 0. */
    while ((c = _freadbyte(f)) >= '0' && c <= '9')
        n = n * 10 + (c - '0');
    _fclosefile(f);
    return n;
}

#endif
