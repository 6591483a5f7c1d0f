/* Korva Basic compiled programs: the layouts that compiled code and the runtime share.
 *
 * - the ProgramImage, the form in which a compiled program reaches the runtime;
 * - the string handle that programs hold and pass;
 * - the object header and the type descriptor of program-defined types;
 * - the array descriptor and the items of the Data area.
 *
 * Plain C, read by the runtime (C++), the korva tool and freestanding C programs alike. The
 * structures lie in the program's own code and data, so they hold 32-bit words and 32-bit
 * pointers: the whole project, compiled programs included, is i386. */
#ifndef KORVA_PROGRAM_H
#define KORVA_PROGRAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KV_LAYOUT_ASSERT(condition, message) static_assert(condition, message)
#else
#define KV_LAYOUT_ASSERT(condition, message) _Static_assert(condition, message)
#endif

KV_LAYOUT_ASSERT(sizeof(void *) == 4, "compiled programs hold 32-bit addresses: build for i386 (-m32)");
KV_LAYOUT_ASSERT(sizeof(float) == 4, "float values of compiled programs are 32-bit singles");

/* ---- ProgramImage ----
 *
 * All integers are 32-bit little-endian words; nothing is aligned or padded; names are
 * zero-terminated byte strings.
 *
 *   code size        word
 *   code             code size bytes: machine code and the program's static data; execution
 *                    starts at offset 0, where the entry routine __MAIN lies
 *   symbol table     count word, then per symbol: name, offset word from the start of the code
 *   relative table   count word, then per record: name of the referenced symbol, offset word of a
 *                    32-bit field in the code; linking adds (symbol address - field address)
 *   absolute table   count word, then per record: name, offset word of a 32-bit field;
 *                    linking adds the symbol address
 *
 * The counts are signed: zero or less is an empty table. Nothing follows the absolute table.
 * A relocated field lies wholly inside the code. Names are resolved against the image's own
 * symbols first, then against the runtime's link names. */

#define KV_IMAGE_ENTRY "__MAIN" /* the program's main routine, at code offset 0 */
#define KV_IMAGE_DATA "__DATA"  /* the start of the Data area, which the program hands to _kvRestore */

enum {
    KV_IMAGE_WORD = 4,         /* bytes of every integer of the image */
    KV_IMAGE_CODE_SIZE_AT = 0, /* the image starts with the code size word */
    KV_IMAGE_CODE_AT = 4,      /* and the code follows it directly */
    KV_IMAGE_FIELD = 4,        /* bytes of a relocated field */
    KV_IMAGE_CALL_ADDEND = -4  /* a relative field of a call or jump before linking: the
                                  displacement then runs from the end of the field */
};

/* A word of the image at any byte address. */
static inline uint32_t kvImageWord(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void kvImagePutWord(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* ---- strings ----
 *
 * Programs hold and pass strings as RtString pointers and never look inside. A string argument
 * belongs to the routine that receives it; a string result belongs to the caller. A variable,
 * field or element holds null until a string is stored in it; loading it then gives an empty
 * string. */
typedef struct RtString RtString;

/* ---- field and element type codes ----
 *
 * One code per field of a type descriptor and per array for its elements. Every field and every
 * element is one 32-bit slot. */
typedef enum KvFieldType {
    KV_FIELD_INT = 1,    /* signed 32-bit integer */
    KV_FIELD_FLOAT = 2,  /* 32-bit single */
    KV_FIELD_STRING = 3, /* RtString pointer, null until a string is stored */
    KV_FIELD_OBJECT = 4  /* RtObject pointer, null for no object */
} KvFieldType;

/* ---- objects and type descriptors ---- */

typedef struct RtObject RtObject;
typedef struct RtType RtType;

/* Object header; the field slots follow it directly. The same shape is the sentinel of an object
 * list: fields null, type null (where a walk ends), refs -1, next and prev linked to itself. */
struct RtObject {
    int32_t *fields; /* the slots after the header; null once deleted, and in sentinels */
    RtObject *next;
    RtObject *prev;
    RtType *type; /* null only in sentinels */
    int32_t refs; /* list membership + every variable, field, element or loop variable holding it */
};
KV_LAYOUT_ASSERT(sizeof(RtObject) == 20, "object header: five words");
KV_LAYOUT_ASSERT(offsetof(RtObject, next) == 4 && offsetof(RtObject, prev) == 8, "object header: links");
KV_LAYOUT_ASSERT(offsetof(RtObject, type) == 12 && offsetof(RtObject, refs) == 16, "object header: type, refs");

/* A list sentinel at address `self`, linked to itself: the initializer of an empty list. */
#define RT_LIST_SENTINEL(self) \
    { 0, (self), (self), 0, -1 }

/* The members of a type descriptor with n fields: the sentinel of the objects in use (in creation
 * order), the sentinel of the free pool, the field count and one field type code per field, in
 * declaration order. The compiler emits one descriptor per type, its sentinels linked to
 * themselves through absolute relocations. */
#define RT_TYPE_MEMBERS(n) \
    RtObject used;         \
    RtObject free;         \
    int32_t fieldCount;    \
    int32_t fieldTypes[n];

/* A type descriptor as the runtime sees it: fieldCount codes follow the count (declared with one). */
struct RtType {
    RT_TYPE_MEMBERS(1)
};
KV_LAYOUT_ASSERT(offsetof(RtType, free) == 20, "type descriptor: free-list sentinel");
KV_LAYOUT_ASSERT(offsetof(RtType, fieldCount) == 40, "type descriptor: field count");
KV_LAYOUT_ASSERT(offsetof(RtType, fieldTypes) == 44, "type descriptor: field types");

/* A type descriptor with exactly n fields, for code that lays one out itself; a pointer to it is
 * passed as an RtType pointer. */
#define RT_TYPE_LAYOUT(n)  \
    struct {               \
        RT_TYPE_MEMBERS(n) \
    }

/* ---- arrays ---- */

/* The members of an array descriptor with d dimensions. Before _kvDimArray the dimension words
 * hold the highest index of each dimension; it turns them into cumulative element counts
 * (dims[i] = (highest0 + 1) * ... * (highest_i + 1)), so that element (i0, i1, ...) lies at
 * storage[i0 + i1 * dims[0] + i2 * dims[1] + ...] and dims[d - 1] is the total. */
#define RT_ARRAY_MEMBERS(d)                                                                  \
    int32_t *storage;    /* 4-byte elements, zeroed when made; null while not dimensioned */ \
    int32_t elementType; /* a KvFieldType */                                                 \
    int32_t dimCount;                                                                        \
    int32_t dims[d];

/* An array descriptor as the runtime sees it: dimCount words follow the count (declared with one). */
typedef struct RtArray {
    RT_ARRAY_MEMBERS(1)
} RtArray;
KV_LAYOUT_ASSERT(offsetof(RtArray, elementType) == 4 && offsetof(RtArray, dimCount) == 8, "array descriptor");
KV_LAYOUT_ASSERT(offsetof(RtArray, dims) == 12, "array descriptor: dimension words");

/* An array descriptor with exactly d dimensions, for code that lays one out itself. */
#define RT_ARRAY_LAYOUT(d)  \
    struct {                \
        RT_ARRAY_MEMBERS(d) \
    }

/* ---- the Data area ----
 *
 * From the symbol __DATA on, a sequence of items of a tag word and a value word, ended by a lone
 * tag word KV_DATA_END (4 bytes, no value). */
typedef enum KvDataTag {
    KV_DATA_END = 0,
    KV_DATA_INT = 1,   /* value: an integer */
    KV_DATA_FLOAT = 2, /* value: a 32-bit single */
    KV_DATA_TEXT = 5   /* value: the address of a zero-terminated text in the image */
} KvDataTag;

typedef struct RtDataItem {
    int32_t tag;
    union {
        int32_t i;
        float f;
        const char *text;
    } value;
} RtDataItem;
KV_LAYOUT_ASSERT(sizeof(RtDataItem) == 8 && offsetof(RtDataItem, value) == 4, "Data item: tag and value words");

#endif
