// Program-defined types and their objects, in the layouts that compiled code reads.
#pragma once

#include <cstdint>

struct RtType;

// Object header; the same shape is the sentinel of a list (fields null, type null, refs -1).
// An object's field slots follow its header directly.
struct RtObject {
    int32_t *fields;  // the slots after the header; null once deleted (and in sentinels)
    RtObject *next;
    RtObject *prev;
    RtType *type;     // null only in sentinels: a walk ends there
    int32_t refs;     // list membership + every variable, field, element or loop variable holding it
};
static_assert(sizeof(RtObject) == 20);

// Field type codes of a type descriptor.
enum FieldType : int32_t { FIELD_INT = 1, FIELD_FLOAT = 2, FIELD_STRING = 3, FIELD_OBJECT = 4 };

// Type descriptor, emitted by the compiler into the program image.
struct RtType {
    RtObject used;          // sentinel of the list of objects in use, in creation order
    RtObject free;          // sentinel of the free pool
    int32_t fieldCount;
    int32_t fieldTypes[1];  // fieldCount codes follow (declared with one for the layout)
};
static_assert(sizeof(RtObject) * 2 + 4 == __builtin_offsetof(RtType, fieldTypes));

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
