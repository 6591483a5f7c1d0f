/* Objects, arrays, Data statements and numeric routines as compiled programs see them: the layouts
 * the compiler emits into the image (type descriptors, array descriptors, the Data area) and the
 * internal routines that work on them. */
#ifndef KORVA_LANG_H
#define KORVA_LANG_H

#include "korva.h"

/* A type descriptor with N fields, its sentinels linked to themselves through absolute
 * relocations, as the compiler emits it: KV_TYPE(Item, 2, 1, 3) is a type {integer, string}
 * (field type codes: KV_FIELD_INT 1, KV_FIELD_FLOAT 2, KV_FIELD_STRING 3, KV_FIELD_OBJECT 4). */
#define KV_TYPE(name, n, ...)                                                                      \
    static RT_TYPE_LAYOUT(n) name = {RT_LIST_SENTINEL(&name.used), RT_LIST_SENTINEL(&name.free), n, {__VA_ARGS__}}
#define TYPE(name) ((RtType *)&(name))

/* An array descriptor of D dimensions; before dimensioning, the dimension words hold the highest
 * indexes. Element type codes as for fields. */
#define KV_ARRAY(name, elementType, d, ...) static RT_ARRAY_LAYOUT(d) name = {0, elementType, d, {__VA_ARGS__}}

/* Data items (RtDataItem); a lone KV_DATA_END tag ends the area. */
#define DATA_INT(v) {KV_DATA_INT, {.i = (v)}}
#define DATA_FLOAT(v) {KV_DATA_FLOAT, {.f = (v)}}
#define DATA_TEXT(v) {KV_DATA_TEXT, {.text = (v)}}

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
