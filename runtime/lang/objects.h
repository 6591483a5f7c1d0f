// Program-defined types and their objects (RtObject, RtType: see korva/program.h).
#pragma once

#include <korva/program.h>

#include <cstdint>

// The object routines as the runtime itself uses them (compiled code reaches them through the
// symbol registry). Each behaves as its `_kvObj` routine.
RtObject *objNew(RtType *type);
void objDelete(RtObject *obj);
void objDeleteEach(RtType *type);
void objRelease(RtObject *obj);
void objStore(RtObject **var, RtObject *obj);
int32_t objCompare(RtObject *a, RtObject *b);
RtObject *objFirst(RtType *type);
RtObject *objLast(RtType *type);
RtObject *objNext(RtObject *obj);
RtObject *objPrev(RtObject *obj);
void objInsBefore(RtObject *a, RtObject *b);
void objInsAfter(RtObject *a, RtObject *b);
int32_t objEachFirst(RtObject **var, RtType *type);
int32_t objEachNext(RtObject **var);

// Object counters, shown by RuntimeStats; reset when the language support opens.
extern int activeObjects;
extern int unreleasedObjects;
void resetObjects();

// Objects per pool block.
constexpr int OBJECTS_PER_BLOCK = 512;
