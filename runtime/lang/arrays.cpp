// Arrays, Data statements and the numeric routines that compiled code calls.
#include "runtime/lang/objects.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/language.h"
#include "runtime/lang/numbers.h"
#include "runtime/lang/strings.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// ---- arrays: the RtArray descriptors that the compiler emits (korva/program.h) ----

// Element storage is preceded by this header. The compiled code overwrites the dimension words
// with the new highest indexes before it redimensions, so the element count of the storage in
// place is kept here, where nothing else writes.
struct StorageHeader {
    uint32_t count;
    uint32_t reserved; // keeps the elements 8-byte aligned
};

StorageHeader *headerOf(int32_t *storage) {
    return reinterpret_cast<StorageHeader *>(storage) - 1;
}

void undimArray(RtArray *a) {
    int32_t *storage = a->storage;
    if (!storage)
        return;
    StorageHeader *header = headerOf(storage);
    if (a->elementType == KV_FIELD_STRING || a->elementType == KV_FIELD_OBJECT) {
        for (uint32_t i = 0; i < header->count; ++i) {
            uintptr_t value = static_cast<uint32_t>(storage[i]);
            if (!value)
                continue;
            if (a->elementType == KV_FIELD_STRING)
                releaseString(reinterpret_cast<RtString *>(value));
            else
                objRelease(reinterpret_cast<RtObject *>(value));
        }
    }
    a->storage = nullptr;
    freeBlock(header);
}

void dimArray(RtArray *a) {
    // The total is worked out before anything changes. A count that does not fit the 32-bit
    // address space, or a negative one (a highest index below -1), cannot be stored: the
    // cumulative words the compiled code indexes with would wrap or run backwards.
    constexpr uint64_t MAX_ELEMENTS = (UINT32_MAX - sizeof(StorageHeader)) / 4;
    uint64_t total = 1;
    for (int32_t i = 0; i < a->dimCount; ++i) {
        int64_t count = static_cast<int64_t>(a->dims[i]) + 1;
        if (count < 0)
            throw std::bad_alloc();
        total *= static_cast<uint64_t>(count);
        if (total > MAX_ELEMENTS)
            throw std::bad_alloc();
    }

    undimArray(a);
    uint64_t cumulative = 1;
    for (int32_t i = 0; i < a->dimCount; ++i) {
        cumulative *= static_cast<uint64_t>(static_cast<int64_t>(a->dims[i]) + 1);
        a->dims[i] = static_cast<int32_t>(cumulative);
    }
    size_t bytes = sizeof(StorageHeader) + 4 * static_cast<size_t>(total);
    auto *header = static_cast<StorageHeader *>(allocBlock(bytes));
    std::memset(header, 0, bytes);
    header->count = static_cast<uint32_t>(total);
    a->storage = reinterpret_cast<int32_t *>(header + 1);
}

void arrayBoundsEx() {
    runtimeError("Array index out of bounds");
}

// ---- Data statements: the RtDataItem area that the compiler emits (korva/program.h) ----

// The next item.
const RtDataItem *dataPointer = nullptr;

// Reads the item at the data pointer and moves past it. At the end marker the pointer stays, so
// every further read fails the same way until a restore.
RtDataItem readItem() {
    int32_t tag = dataPointer->tag; // the end marker is a lone tag word: nothing more is read there
    if (tag == KV_DATA_END)
        runtimeError("Out of data");
    if (tag != KV_DATA_INT && tag != KV_DATA_FLOAT && tag != KV_DATA_TEXT)
        runtimeError("Bad data type");
    return *dataPointer++;
}

// Truncation toward zero as the processor does it: values outside the 32-bit range (and NaN)
// give the integer-indefinite value.
int32_t truncateToInt(float f) {
    if (f > -2147483904.0f && f < 2147483648.0f)
        return static_cast<int32_t>(f);
    return INT32_MIN;
}

void kvRestore(const RtDataItem *address) {
    dataPointer = address;
}

int32_t kvReadInt() {
    RtDataItem item = readItem();
    switch (item.tag) {
    case KV_DATA_INT:
        return item.value.i;
    case KV_DATA_FLOAT:
        return truncateToInt(item.value.f);
    default:
        return textToInt(item.value.text);
    }
}

float kvReadFloat() {
    RtDataItem item = readItem();
    switch (item.tag) {
    case KV_DATA_INT:
        return static_cast<float>(item.value.i);
    case KV_DATA_FLOAT:
        return item.value.f;
    default:
        return textToFloat(item.value.text);
    }
}

RtString *kvReadStr() {
    RtDataItem item = readItem();
    switch (item.tag) {
    case KV_DATA_INT:
        return newString(intText(item.value.i));
    case KV_DATA_FLOAT:
        return newString(floatText(item.value.f));
    default:
        return newString(std::string_view(item.value.text));
    }
}

// ---- numeric routines ----

int32_t kvAbs(int32_t i) {
    // Negated in unsigned arithmetic: the smallest integer stays itself.
    return i < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : i;
}

int32_t kvSgn(int32_t i) {
    return i > 0 ? 1 : i < 0 ? -1 : 0;
}

int32_t kvMod(int32_t a, int32_t b) {
    // The smallest integer divided by -1 overflows the quotient, which the processor reports like
    // a division by zero; the remainder is 0 for every a.
    if (b == -1)
        return 0;
    // The division is done by the processor even for b = 0: its fault becomes the program's
    // "Integer divide by zero".
    volatile int32_t divisor = b;
    return a % divisor;
}

float kvFAbs(float x) {
    return x < 0 ? -x : x;
}

float kvFSgn(float x) {
    return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
}

float kvFMod(float x, float y) {
    return std::fmod(x, y);
}

float kvFPow(float x, float y) {
    return std::pow(x, y);
}

} // namespace

void resetDataPointer() {
    dataPointer = nullptr;
}

void registerArrays() {
    KV_REGISTER("_kvDimArray", dimArray);
    KV_REGISTER("_kvUndimArray", undimArray);
    KV_REGISTER("_kvArrayBoundsEx", arrayBoundsEx);
    KV_REGISTER("_kvRestore", kvRestore);
    KV_REGISTER("_kvReadInt", kvReadInt);
    KV_REGISTER("_kvReadFloat", kvReadFloat);
    KV_REGISTER("_kvReadStr", kvReadStr);
    KV_REGISTER("_kvAbs", kvAbs);
    KV_REGISTER("_kvSgn", kvSgn);
    KV_REGISTER("_kvMod", kvMod);
    KV_REGISTER("_kvFAbs", kvFAbs);
    KV_REGISTER("_kvFSgn", kvFSgn);
    KV_REGISTER("_kvFMod", kvFMod);
    KV_REGISTER("_kvFPow", kvFPow);
}
