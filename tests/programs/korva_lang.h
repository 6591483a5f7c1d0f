/* Objects, arrays, Data statements and numeric routines as compiled programs see them: the layouts
 * the compiler emits into the image (type descriptors, array descriptors, the Data area) and the
 * internal routines that work on them. */
#ifndef KORVA_LANG_H
#define KORVA_LANG_H

#include "korva.h"

/* Object header, also the shape of a list sentinel; the field slots follow it. */
struct RtObject {
    int *fields;          /* null once deleted, and in sentinels */
    RtObject *next;
    RtObject *prev;
    RtType *type;         /* null in sentinels */
    int refs;             /* -1 in sentinels */
};

/* A type descriptor with N fields, its sentinels linked to themselves through absolute
 * relocations, as the compiler emits it: KV_TYPE(Item, 2, 1, 3) is a type {integer, string}. */
#define KV_TYPE(name, n, ...)                                                                      \
    static struct {                                                                                \
        RtObject used, free;                                                                       \
        int fieldCount;                                                                            \
        int fieldTypes[n];                                                                         \
    } name = {{0, &name.used, &name.used, 0, -1}, {0, &name.free, &name.free, 0, -1}, n, {__VA_ARGS__}}
#define TYPE(name) ((RtType *)&(name))

/* An array descriptor of D dimensions; before dimensioning, the dimension words hold the highest
 * indexes. Element type codes as for fields: 1 integer, 2 float, 3 string, 4 object. */
#define KV_ARRAY(name, elementType, d, ...)                                                        \
    static struct {                                                                                \
        int *storage;                                                                              \
        int type;                                                                                  \
        int dimCount;                                                                              \
        int dims[d];                                                                               \
    } name = {0, elementType, d, {__VA_ARGS__}}

/* A Data item: tag 1 integer, 2 float, 5 text address; a lone tag 0 ends the area. */
struct KvDataItem {
    int tag;
    union {
        int i;
        float f;
        const char *s;
    } value;
};
#define DATA_INT(v) {1, {.i = (v)}}
#define DATA_FLOAT(v) {2, {.f = (v)}}
#define DATA_TEXT(v) {5, {.s = (v)}}

/* objects */
RtObject *__kvObjNew(RtType *type);
void __kvObjDelete(RtObject *obj);
void __kvObjDeleteEach(RtType *type);
void __kvObjRelease(RtObject *obj);
void __kvObjStore(RtObject **var, RtObject *obj);
int __kvObjCompare(RtObject *a, RtObject *b);
RtObject *__kvObjNext(RtObject *obj);
RtObject *__kvObjPrev(RtObject *obj);
RtObject *__kvObjFirst(RtType *type);
RtObject *__kvObjLast(RtType *type);
void __kvObjInsBefore(RtObject *a, RtObject *b);
void __kvObjInsAfter(RtObject *a, RtObject *b);
int __kvObjEachFirst(RtObject **var, RtType *type);
int __kvObjEachNext(RtObject **var);
RtString *__kvObjToStr(RtObject *obj);
void __kvNullObjEx(void);

/* arrays */
void __kvDimArray(void *descriptor);
void __kvUndimArray(void *descriptor);
void __kvArrayBoundsEx(void);

/* Data statements */
void __kvRestore(const void *address);
int __kvReadInt(void);
float __kvReadFloat(void);
RtString *__kvReadStr(void);

/* numeric routines */
int __kvAbs(int i);
int __kvSgn(int i);
int __kvMod(int a, int b);
float __kvFAbs(float x);
float __kvFSgn(float x);
float __kvFMod(float x, float y);
float __kvFPow(float x, float y);

/* The slot of field i of an object, as compiled code addresses it. */
#define FIELD(obj, i) ((obj)->fields[i])
#define STR_FIELD(obj, i) ((RtString **)&(obj)->fields[i])
#define OBJ_FIELD(obj, i) ((RtObject **)&(obj)->fields[i])

#endif
