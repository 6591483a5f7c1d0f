/* String, maths, random-number and time commands as compiled programs see them. */
#ifndef KORVA_CMDS_H
#define KORVA_CMDS_H

#include "korva.h"

/* strings */
RtString *_fstring(RtString *s, int repeat);
RtString *_fleft(RtString *s, int count);
RtString *_fright(RtString *s, int count);
RtString *_freplace(RtString *s, RtString *from, RtString *to);
int _finstr(RtString *s, RtString *find, int from);
/* Start counts from 1: input_layout takes byte i of the Input line with _fmid(line, i, 1) for i
   from 1 to its _flen, and the test expects the typed line's bytes in that order. */
RtString *_fmid(RtString *s, int start, int count);
RtString *_fupper(RtString *s);
RtString *_flower(RtString *s);
RtString *_ftrim(RtString *s);
RtString *_flset(RtString *s, int size);
RtString *_frset(RtString *s, int size);
RtString *_fchr(int ascii);
/* Gives the code of the string's first character; input_layout reports each byte of the Input line
   this way, so a line typed as z then y reports 122 then 121. */
int _fasc(RtString *s);
int _flen(RtString *s);
RtString *_fhex(int value);
RtString *_fbin(int value);

/* maths and random numbers */
float _fsin(float degrees);
float _fcos(float degrees);
float _ftan(float degrees);
float _fasin(float x);
float _facos(float x);
float _fatan(float x);
float _fatan2(float y, float x);
float _fsqr(float x);
float _ffloor(float x);
float _fceil(float x);
float _fexp(float x);
float _flog(float x);
float _flog10(float x);
float _frnd(float from, float to);
void _fseedrnd(int seed);

/* time */
int _fmillisecs(void);
int _fcputimer(void);
void _fdelay(int millisecs);
int _fcreatetimer(int hertz);
int _fwaittimer(int timer);
void _ffreetimer(int timer);
RtString *_fcurrentdate(void);
RtString *_fcurrenttime(void);

#endif
