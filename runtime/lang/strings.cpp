// Pooled strings and the internal string routines that compiled code calls.
//
// Strings live in blocks of 512 entries. A free entry has no text; allocation moves the first free
// entry to the tail of the used list and constructs its text, release destroys the text and moves
// the entry to the tail of the free list. The heap is touched once per 512 strings.
//
// String temporaries are made and released at every call with a string argument, so the making of
// a short string is kept free of calls: the entry is taken inline, and a short text is measured and
// copied by inline loops (a call to strlen or memcpy costs more than the few bytes it moves,
// markedly so when i386 code runs under an emulator).
#include "runtime/lang/strings.h"

#include "runtime/core/symbols.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/language.h"
#include "runtime/lang/numbers.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr int STRINGS_PER_BLOCK = 512;

RtString freeStrings;
int liveStrings = 0;

void makeEmpty(RtString &sentinel) {
    sentinel.next = sentinel.prev = &sentinel;
}

void unlink(RtString *s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
}

void appendTo(RtString &sentinel, RtString *s) {
    s->prev = sentinel.prev;
    s->next = &sentinel;
    sentinel.prev->next = s;
    sentinel.prev = s;
}

__attribute__((noinline)) void addStringBlock() {
    auto *block = static_cast<RtString *>(allocBlock(sizeof(RtString) * STRINGS_PER_BLOCK));
    for (int i = 0; i < STRINGS_PER_BLOCK; ++i)
        appendTo(freeStrings, &block[i]);
}

// Takes an entry from the free list; its text is not constructed yet.
inline __attribute__((always_inline)) RtString *takeEntry() {
    if (__builtin_expect(freeStrings.next == &freeStrings, 0))
        addStringBlock();
    RtString *s = freeStrings.next;
    unlink(s);
    appendTo(usedStrings, s);
    ++liveStrings;
    return s;
}

// Texts shorter than this are copied by an inline loop, longer ones by memcpy.
constexpr size_t SHORT_TEXT = 16;

// A byte pointer that std::string copies from with an inline loop (from a plain pointer range it
// calls memcpy).
struct ByteIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    const char *p;

    reference operator*() const {
        return *p;
    }
    ByteIterator &operator++() {
        ++p;
        return *this;
    }
    ByteIterator operator++(int) {
        ByteIterator before = *this;
        ++p;
        return before;
    }
    bool operator==(const ByteIterator &other) const = default;
};

// A new string with a copy of the n bytes at `text`.
inline __attribute__((always_inline)) RtString *makeString(const char *text, size_t n) {
    RtString *s = takeEntry();
    try {
        if (n < SHORT_TEXT)
            new (&s->text) std::string(ByteIterator{text}, ByteIterator{text + n});
        else
            new (&s->text) std::string(text, n);
    } catch (...) {
        // No entry may stay on the used list without a text.
        --liveStrings;
        unlink(s);
        appendTo(freeStrings, s);
        throw;
    }
    return s;
}

} // namespace

RtString usedStrings;

RtString *newString(std::string_view text) {
    return makeString(text.data(), text.size());
}

RtString *newString(std::string &&text) {
    RtString *s = takeEntry();
    new (&s->text) std::string(std::move(text));
    return s;
}

void releaseString(RtString *s) {
    using std::string;
    s->text.~string();
    --liveStrings;
    unlink(s);
    appendTo(freeStrings, s);
}

std::string takeText(RtString *s) {
    std::string text = std::move(s->text);
    releaseString(s);
    return text;
}

int liveStringCount() {
    return liveStrings;
}

void openStrings() {
    liveStrings = 0;
    makeEmpty(freeStrings);
    makeEmpty(usedStrings);
}

// Destroys every text; the entries' blocks go with the language support's other blocks.
void closeStrings() {
    while (usedStrings.next != &usedStrings)
        releaseString(usedStrings.next);
    makeEmpty(freeStrings);
    makeEmpty(usedStrings);
}

// ---- internal routines ----

namespace {

RtString *kvStrLoad(RtString **var) {
    return *var ? newString((*var)->text) : newString();
}

void kvStrRelease(RtString *s) {
    if (s)
        releaseString(s);
}

void kvStrStore(RtString **var, RtString *s) {
    if (*var)
        releaseString(*var);
    *var = s;
}

int32_t kvStrCompare(RtString *a, RtString *b) {
    int c = a->text.compare(b->text); // unsigned bytes, then length
    releaseString(a);
    releaseString(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

RtString *kvStrConcat(RtString *a, RtString *b) {
    a->text += b->text;
    releaseString(b);
    return a;
}

int32_t kvStrToInt(RtString *s) {
    int32_t v = textToInt(s->text);
    releaseString(s);
    return v;
}

RtString *kvStrFromInt(int32_t i) {
    return newString(intText(i));
}

float kvStrToFloat(RtString *s) {
    float v = textToFloat(s->text);
    releaseString(s);
    return v;
}

RtString *kvStrFromFloat(float f) {
    return newString(floatText(f));
}

RtString *kvStrConst(const char *text) {
    size_t n = 0;
    while (n < SHORT_TEXT && text[n])
        ++n;
    if (n == SHORT_TEXT)
        n += std::strlen(text + n);
    return makeString(text, n);
}

} // namespace

void registerStrings() {
    KV_REGISTER("_kvStrLoad", kvStrLoad);
    KV_REGISTER("_kvStrRelease", kvStrRelease);
    KV_REGISTER("_kvStrStore", kvStrStore);
    KV_REGISTER("_kvStrCompare", kvStrCompare);
    KV_REGISTER("_kvStrConcat", kvStrConcat);
    KV_REGISTER("_kvStrToInt", kvStrToInt);
    KV_REGISTER("_kvStrFromInt", kvStrFromInt);
    KV_REGISTER("_kvStrToFloat", kvStrToFloat);
    KV_REGISTER("_kvStrFromFloat", kvStrFromFloat);
    KV_REGISTER("_kvStrConst", kvStrConst);
}
