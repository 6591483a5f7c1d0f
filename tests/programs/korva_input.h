/* Input and console commands as compiled programs call them. */
#ifndef KORVA_INPUT_H
#define KORVA_INPUT_H

#include "korva.h"

int _fkeydown(int key);
int _fkeyhit(int key);
int _fgetkey(void);
/* Gives the key's character, translated with the modifiers held when the program takes it: Return
   gives 13, and a taken while shift is held gives 'A'. */
int _fwaitkey(void);
void _fflushkeys(void);

int _fmousedown(int button);
int _fmousehit(int button);
int _fgetmouse(void);
int _fwaitmouse(void);
int _fmousex(void);
int _fmousey(void);
void _fmovemouse(int x, int y);

void _flocate(int x, int y);
void _fwrite(RtString *text);
void _fprint(RtString *text);
RtString *_finput(RtString *prompt);

#endif
