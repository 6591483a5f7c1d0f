// Pooled strings and the internal string routines that compiled code calls.
//
// Strings live in blocks of 512 entries. A free entry has no text; allocation moves the first free
// entry to the tail of the used list and constructs its text, release destroys the text and moves
// the entry to the tail of the free list. The heap is touched once per 512 strings.
#include "runtime/symbols.h"
#include "runtime/system.h"

#include "platform/cpu.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_map>

namespace {

constexpr int STRINGS_PER_BLOCK = 512;

RtString freeStrings;
int liveStrings = 0;

// Heap blocks of the language support with their size in bytes.
std::unordered_map<void *, size_t> &blocks() {
    static std::unordered_map<void *, size_t> registry;
    return registry;
}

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

void addStringBlock() {
    auto *block = static_cast<RtString *>(allocBlock(sizeof(RtString) * STRINGS_PER_BLOCK));
    for (int i = 0; i < STRINGS_PER_BLOCK; ++i)
        appendTo(freeStrings, &block[i]);
}

// Takes an entry from the free list; its text is not constructed yet.
RtString *takeEntry() {
    if (freeStrings.next == &freeStrings)
        addStringBlock();
    RtString *s = freeStrings.next;
    unlink(s);
    appendTo(usedStrings, s);
    ++liveStrings;
    return s;
}

} // namespace

RtString usedStrings;

void *allocBlock(size_t bytes) {
    void *p = ::operator new(bytes);
    blocks().emplace(p, bytes);
    return p;
}

void freeBlock(void *block) {
    if (blocks().erase(block))
        ::operator delete(block);
}

size_t blockCount() {
    return blocks().size();
}

RtString *newString(std::string_view text) {
    RtString *s = takeEntry();
    try {
        new (&s->text) std::string(text);
    } catch (...) {
        // No entry may stay on the used list without a text.
        --liveStrings;
        unlink(s);
        appendTo(freeStrings, s);
        throw;
    }
    return s;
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
    blocks().clear();
}

void closeStrings() {
    while (usedStrings.next != &usedStrings)
        releaseString(usedStrings.next);
    for (auto &[block, bytes] : blocks())
        ::operator delete(block);
    blocks().clear();
    makeEmpty(freeStrings);
    makeEmpty(usedStrings);
}

// ---- number texts ----

std::string intText(int32_t value) {
    char buf[16];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

std::string floatText(float value) {
    double x = value;
    std::string out;
    if (x < 0) {
        out = "-";
        x = -x;
    }
    if (!std::isfinite(x))
        return out + (std::isnan(x) ? "nan" : "inf") + ".000000";
    // The fraction and its scaling are computed in single precision, as programs see them.
    volatile float whole = std::floor(static_cast<float>(x));
    volatile float fraction = static_cast<float>(x) - whole;
    volatile float scaled = fraction * 1000000.0f;
    int32_t digits = static_cast<int32_t>(scaled);
    if (digits > 999999)
        digits = 999999;
    char buf[64];
    double integer = std::trunc(x);
    if (integer < 2147483648.0)
        out += intText(static_cast<int32_t>(integer));
    else
        out.append(buf, static_cast<size_t>(snprintf(buf, sizeof buf, "%.0f", integer)));
    snprintf(buf, sizeof buf, ".%06d", static_cast<int>(digits));
    return out + buf;
}

namespace {
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
std::string_view untilZero(std::string_view text) {
    size_t z = text.find('\0');
    return z == std::string_view::npos ? text : text.substr(0, z);
}
} // namespace

int32_t textToInt(std::string_view text) {
    text = untilZero(text);
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Values beyond 32 bits saturate.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

float textToFloat(std::string_view text) {
    text = untilZero(text);
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // Take the longest leading decimal number: sign, digits, point, digits, exponent.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    size_t mantissaDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
        number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
            number += text[i];
    }
    if (mantissaDigits == 0)
        return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        size_t expDigits = 0;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j, ++expDigits)
            exponent += text[j];
        if (expDigits)
            number += exponent;
    }
    // The nearest double, then the nearest single. The library's conversion computes in double
    // precision and comes out wrong in the last bit at a program's single precision.
    pf::DoublePrecision precision;
    double value = 0;
    auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range)
        value = std::strtod(number.c_str(), nullptr); // gives the infinity or zero it rounds to
    volatile float single = static_cast<float>(value); // rounded by the store
    return single;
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
    return newString(std::string_view(text));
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
