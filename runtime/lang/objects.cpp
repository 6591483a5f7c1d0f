// Program-defined types and their object lists.
//
// Every type descriptor in the program image carries two lists: the objects in use, in creation
// order, and a free pool. Objects come from blocks of 512 made on demand and recorded in the
// memory-block registry; a freed object goes back to the tail of its type's free list, so the
// heap is touched once per 512 objects of a type. All blocks are freed when the language support
// closes.
//
// An object is reference counted: one reference for its membership of the list (until it is
// deleted) and one for every variable, field, array element or loop variable that holds it. A
// deleted object that is still held keeps its place on the list with a null fields word, so walks
// step over it and a loop whose body deleted its current object still finds the next one.
#include "runtime/lang/objects.h"

#include "runtime/core/symbols.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/language.h"
#include "runtime/lang/numbers.h"
#include "runtime/lang/strings.h"

#include <cstring>

int activeObjects = 0;
int unreleasedObjects = 0;

namespace {

// The text form's recursion state: nesting depth and the outermost object being written.
int textDepth = 0;
RtObject *textRoot = nullptr;

constexpr int TEXT_MAX_DEPTH = 8;

size_t objectBytes(const RtType *type) {
    return sizeof(RtObject) + 4 * static_cast<size_t>(type->fieldCount);
}

int32_t *slotsOf(RtObject *obj) {
    return reinterpret_cast<int32_t *>(obj + 1);
}

void unlink(RtObject *o) {
    o->prev->next = o->next;
    o->next->prev = o->prev;
}

void linkBefore(RtObject *o, RtObject *at) {
    o->next = at;
    o->prev = at->prev;
    at->prev->next = o;
    at->prev = o;
}

void linkAfter(RtObject *o, RtObject *at) {
    o->prev = at;
    o->next = at->next;
    at->next->prev = o;
    at->next = o;
}

// Appends a new block of free objects to the type's free list, in address order.
void addObjectBlock(RtType *type) {
    size_t bytes = objectBytes(type);
    auto *block = static_cast<char *>(allocBlock(bytes * OBJECTS_PER_BLOCK));
    for (int i = 0; i < OBJECTS_PER_BLOCK; ++i) {
        auto *o = reinterpret_cast<RtObject *>(block + i * bytes);
        o->fields = nullptr;
        o->type = type;
        o->refs = 0;
        linkBefore(o, &type->free);
    }
}

// The count reached 0: back to the tail of the type's free list. Only deleted objects get here
// (membership holds a reference until deletion), and their fields are already released, so
// freeing never cascades.
void freeObject(RtObject *o) {
    unlink(o);
    linkBefore(o, &o->type->free);
    --unreleasedObjects;
}

// The nearest object from `o` onwards (forward or backward) that is not deleted; null on reaching
// the sentinel, whose type word is 0.
RtObject *liveForward(RtObject *o) {
    for (; o->type; o = o->next)
        if (o->fields)
            return o;
    return nullptr;
}

RtObject *liveBackward(RtObject *o) {
    for (; o->type; o = o->prev)
        if (o->fields)
            return o;
    return nullptr;
}

// Stores `o` in a loop variable: reference first, then the old object goes.
int32_t holdInLoopVariable(RtObject **var, RtObject *o) {
    if (o)
        ++o->refs;
    objRelease(*var);
    *var = o;
    return o != nullptr;
}

void appendFloat(std::string &out, int32_t slot) {
    float f;
    std::memcpy(&f, &slot, sizeof f);
    out += floatText(f);
}

void appendObjectText(std::string &out, RtObject *obj);

// Writes "[field,field,...]" for a live object that is neither the root nor too deep.
void appendFields(std::string &out, RtObject *obj) {
    const RtType *type = obj->type;
    const int32_t *slot = obj->fields;
    out += '[';
    for (int32_t i = 0; i < type->fieldCount; ++i) {
        if (i)
            out += ',';
        switch (type->fieldTypes[i]) {
        case KV_FIELD_INT:
            out += intText(slot[i]);
            break;
        case KV_FIELD_FLOAT:
            appendFloat(out, slot[i]);
            break;
        case KV_FIELD_STRING: {
            out += '"';
            if (auto *s = reinterpret_cast<RtString *>(static_cast<uintptr_t>(slot[i])))
                out += s->text;
            out += '"';
            break;
        }
        case KV_FIELD_OBJECT:
            appendObjectText(out, reinterpret_cast<RtObject *>(static_cast<uintptr_t>(slot[i])));
            break;
        default:
            out += "???";
        }
    }
    out += ']';
}

void appendObjectText(std::string &out, RtObject *obj) {
    if (!obj || !obj->fields) {
        out += "[NULL]";
        return;
    }
    if (obj == textRoot) {
        out += "[ROOT]";
        return;
    }
    if (textDepth == TEXT_MAX_DEPTH) {
        out += "....";
        return;
    }
    // Depth and root come back even if building the text fails.
    struct Level {
        RtObject *savedRoot = textRoot;
        Level(RtObject *obj) {
            ++textDepth;
            if (!textRoot)
                textRoot = obj;
        }
        ~Level() {
            --textDepth;
            textRoot = savedRoot;
        }
    } level(obj);
    appendFields(out, obj);
}

// ---- the internal routines that only the program calls ----

RtString *kvObjToStr(RtObject *obj) {
    std::string text;
    appendObjectText(text, obj);
    return newString(std::move(text));
}

void kvNullObjEx() {
    runtimeError("Object does not exist");
}

} // namespace

RtObject *objNew(RtType *type) {
    if (type->free.next == &type->free)
        addObjectBlock(type);
    RtObject *o = type->free.next;
    unlink(o);
    o->type = type;
    o->refs = 1;
    o->fields = slotsOf(o);
    for (int32_t i = 0; i < type->fieldCount; ++i)
        o->fields[i] = 0;
    linkBefore(o, &type->used);
    ++activeObjects;
    ++unreleasedObjects;
    return o;
}

void objDelete(RtObject *obj) {
    if (!obj || !obj->fields)
        return;
    const RtType *type = obj->type;
    int32_t *slot = obj->fields;
    // Marked deleted first: nothing reached from its fields can see it as live any more.
    obj->fields = nullptr;
    --activeObjects;
    for (int32_t i = 0; i < type->fieldCount; ++i) {
        uintptr_t value = static_cast<uint32_t>(slot[i]);
        if (!value)
            continue;
        if (type->fieldTypes[i] == KV_FIELD_STRING) {
            releaseString(reinterpret_cast<RtString *>(value));
            slot[i] = 0;
        } else if (type->fieldTypes[i] == KV_FIELD_OBJECT) {
            slot[i] = 0;
            objRelease(reinterpret_cast<RtObject *>(value));
        }
    }
    objRelease(obj);
}

// Deletes in list order. Deleting one object can free others of the same list (deleted objects
// that only its fields still held), so the next step is never taken from a saved pointer: the
// current object is held across its own deletion, which keeps it linked, its successor is read
// after the deletion (every object freed by then has left the list), and only then is the hold
// given up, which frees at most the current object itself. The walk therefore sees only objects
// on the used list and ends at its sentinel.
void objDeleteEach(RtType *type) {
    RtObject *o = type->used.next;
    while (o->type) {
        if (!o->fields) {
            o = o->next;
            continue;
        }
        ++o->refs;
        objDelete(o);
        RtObject *next = o->next;
        objRelease(o);
        o = next;
    }
}

void objRelease(RtObject *obj) {
    if (obj && --obj->refs == 0)
        freeObject(obj);
}

void objStore(RtObject **var, RtObject *obj) {
    if (obj)
        ++obj->refs;
    objRelease(*var);
    *var = obj;
}

int32_t objCompare(RtObject *a, RtObject *b) {
    const int32_t *fa = a ? a->fields : nullptr;
    const int32_t *fb = b ? b->fields : nullptr;
    return fa == fb ? 0 : 1;
}

RtObject *objFirst(RtType *type) {
    return liveForward(type->used.next);
}

RtObject *objLast(RtType *type) {
    return liveBackward(type->used.prev);
}

RtObject *objNext(RtObject *obj) {
    return liveForward(obj->next);
}

RtObject *objPrev(RtObject *obj) {
    return liveBackward(obj->prev);
}

void objInsBefore(RtObject *a, RtObject *b) {
    if (a == b)
        return;
    unlink(a);
    linkBefore(a, b);
}

void objInsAfter(RtObject *a, RtObject *b) {
    if (a == b)
        return;
    unlink(a);
    linkAfter(a, b);
}

int32_t objEachFirst(RtObject **var, RtType *type) {
    return holdInLoopVariable(var, objFirst(type));
}

int32_t objEachNext(RtObject **var) {
    return holdInLoopVariable(var, objNext(*var));
}

// Language-support open. The runtime keeps no list of types: the lists live in the descriptors of
// the program image, which is linked afresh before every run, so each run starts with self-linked
// sentinels and never sees a free list that points into the blocks freed at the previous close.
void resetObjects() {
    activeObjects = 0;
    unreleasedObjects = 0;
    textDepth = 0;
    textRoot = nullptr;
}

void registerObjects() {
    KV_REGISTER("_kvObjNew", objNew);
    KV_REGISTER("_kvObjDelete", objDelete);
    KV_REGISTER("_kvObjDeleteEach", objDeleteEach);
    KV_REGISTER("_kvObjRelease", objRelease);
    KV_REGISTER("_kvObjStore", objStore);
    KV_REGISTER("_kvObjCompare", objCompare);
    KV_REGISTER("_kvObjNext", objNext);
    KV_REGISTER("_kvObjPrev", objPrev);
    KV_REGISTER("_kvObjFirst", objFirst);
    KV_REGISTER("_kvObjLast", objLast);
    KV_REGISTER("_kvObjInsBefore", objInsBefore);
    KV_REGISTER("_kvObjInsAfter", objInsAfter);
    KV_REGISTER("_kvObjEachFirst", objEachFirst);
    KV_REGISTER("_kvObjEachNext", objEachNext);
    KV_REGISTER("_kvObjToStr", kvObjToStr);
    KV_REGISTER("_kvNullObjEx", kvNullObjEx);
}
