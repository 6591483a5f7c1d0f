// String commands. Results are built in the storage of the first string argument where possible,
// so slicing and case changes allocate nothing.
#include "runtime/general/string_commands.h"

#include "runtime/core/symbols.h"

#include <cstring>
#include <new>

namespace strutil {

namespace {

const char *const MUST_BE_POSITIVE = "parameter must be positive";
const char *const MUST_BE_ABOVE_ZERO = "parameter must be greater than 0";

// Letters, digits and punctuation (33..126) are graphic; so are bytes 128..255, which belong to
// the text (accented letters, parts of multi-byte characters). Space, control bytes and 127 are not.
bool isGraphic(unsigned char c) {
    return c > 32 && c != 127;
}

// A text longer than a string can hold fails as any allocation that is too large does.
size_t checkedSize(const std::string &t, uint64_t size) {
    if (size > t.max_size())
        throw std::bad_alloc();
    return static_cast<size_t>(size);
}

// Replacing repeatedly until no occurrence is left, each search starting again at the front. Only
// the text after the last replacement can hold the next occurrence, so the scan keeps a result
// `out` that holds no occurrence and feeds it the rest: the replacement text and the bytes after
// it one by one until the last from.size() - 1 bytes of `out` are bytes of `text` again, then a
// plain search of `text` for the next occurrence. Every replacement shortens the text, so this
// ends.
std::string replaceShrinking(std::string text, std::string_view from, std::string_view to) {
    const size_t n = from.size();
    size_t j = text.find(from);
    if (j == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::string pending; // bytes still to be fed, last one first
    size_t i = 0;        // next byte of `text` to feed
    auto endsWithFrom = [&] {
        return out.size() >= n && out.back() == from.back() && memcmp(out.data() + out.size() - n, from.data(), n) == 0;
    };
    for (;;) {
        // The occurrence at j ends after i: take the bytes up to its end and drop it.
        out.append(text, i, j + n - i);
        out.resize(out.size() - n);
        i = j + n;
        pending.assign(to.rbegin(), to.rend());
        size_t fed = 0; // bytes of `text` fed since the last replacement
        while (!pending.empty() || (fed < n - 1 && i < text.size())) {
            if (!pending.empty()) {
                out.push_back(pending.back());
                pending.pop_back();
            } else {
                out.push_back(text[i++]);
                ++fed;
            }
            if (endsWithFrom()) {
                out.resize(out.size() - n);
                pending.append(to.rbegin(), to.rend());
                fed = 0;
            }
        }
        if (i >= text.size())
            return out;
        // The last n - 1 bytes of `out` are text[i - (n - 1), i): search `text` from there.
        j = text.find(from, i - (n - 1));
        if (j == std::string::npos) {
            out.append(text, i);
            return out;
        }
    }
}

// Each occurrence in the text as given is replaced once, left to right; the inserted text is not
// searched again.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to) {
    size_t pos = text.find(from);
    if (pos == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + to.size() - from.size());
    size_t done = 0;
    for (; pos != std::string::npos; pos = text.find(from, done)) {
        out.append(text, done, pos - done);
        out.append(to);
        done = pos + from.size();
    }
    out.append(text, done);
    return out;
}

} // namespace

// Occurrences of `from` are replaced until none is left, each search starting again at the front
// (xxyy with xy -> "" gives ""). That repetition is sure to end when every replacement shortens
// the text. When `to` is at least as long as `from` it may never end (`to` containing `from`, or
// aab with ab -> bbaa), so each occurrence of the original text is replaced once instead; the
// two agree unless a replacement would form a new occurrence across its edges. An empty `from`
// occurs nowhere in particular: the text comes back unchanged.
std::string replaceText(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    if (to.size() < from.size())
        return replaceShrinking(std::move(text), from, to);
    return replaceOnce(std::move(text), from, to);
}

RtString *repeat(RtString *s, int32_t count) {
    std::string &t = s->text;
    if (count <= 0 || t.empty()) {
        t.clear();
        return s;
    }
    size_t total = checkedSize(t, static_cast<uint64_t>(t.size()) * static_cast<uint64_t>(count));
    t.reserve(total);
    while (t.size() * 2 <= total)
        t.append(t.data(), t.size());
    t.append(t.data(), total - t.size());
    return s;
}

RtString *left(RtString *s, int32_t count) {
    if (count < 0)
        runtimeError(MUST_BE_POSITIVE);
    if (static_cast<size_t>(count) < s->text.size())
        s->text.resize(static_cast<size_t>(count));
    return s;
}

RtString *right(RtString *s, int32_t count) {
    if (count < 0)
        runtimeError(MUST_BE_POSITIVE);
    if (static_cast<size_t>(count) < s->text.size())
        s->text.erase(0, s->text.size() - static_cast<size_t>(count));
    return s;
}

RtString *replace(RtString *s, RtString *from, RtString *to) {
    s->text = replaceText(std::move(s->text), from->text, to->text);
    releaseString(from);
    releaseString(to);
    return s;
}

int32_t instr(RtString *s, RtString *find, int32_t from) {
    if (from <= 0)
        runtimeError(MUST_BE_ABOVE_ZERO);
    const std::string &t = s->text;
    size_t start = static_cast<size_t>(from) - 1;
    int32_t found = 0;
    if (find->text.empty()) {
        found = start <= t.size() ? from : 0;
    } else if (start < t.size()) {
        size_t pos = t.find(find->text, start);
        found = pos == std::string::npos ? 0 : static_cast<int32_t>(pos) + 1;
    }
    releaseString(s);
    releaseString(find);
    return found;
}

RtString *mid(RtString *s, int32_t start, int32_t count) {
    if (start <= 0)
        runtimeError(MUST_BE_ABOVE_ZERO);
    std::string &t = s->text;
    size_t offset = static_cast<size_t>(start) - 1;
    if (offset >= t.size()) {
        t.clear();
        return s;
    }
    t.erase(0, offset);
    if (count >= 0 && static_cast<size_t>(count) < t.size())
        t.resize(static_cast<size_t>(count));
    return s;
}

RtString *upper(RtString *s) {
    for (char &c : s->text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

RtString *lower(RtString *s) {
    for (char &c : s->text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

RtString *trim(RtString *s) {
    std::string &t = s->text;
    size_t begin = 0, end = t.size();
    while (begin < end && !isGraphic(static_cast<unsigned char>(t[begin])))
        ++begin;
    while (end > begin && !isGraphic(static_cast<unsigned char>(t[end - 1])))
        --end;
    t.resize(end);
    t.erase(0, begin);
    return s;
}

RtString *lset(RtString *s, int32_t size) {
    if (size < 0)
        runtimeError(MUST_BE_POSITIVE);
    s->text.resize(checkedSize(s->text, static_cast<uint32_t>(size)), ' ');
    return s;
}

RtString *rset(RtString *s, int32_t size) {
    if (size < 0)
        runtimeError(MUST_BE_POSITIVE);
    std::string &t = s->text;
    size_t want = checkedSize(t, static_cast<uint32_t>(size));
    if (want < t.size())
        t.erase(0, t.size() - want);
    else
        t.insert(0, want - t.size(), ' ');
    return s;
}

RtString *chr(int32_t ascii) {
    return newString(std::string(1, static_cast<char>(ascii & 0xFF)));
}

int32_t asc(RtString *s) {
    int32_t c = s->text.empty() ? -1 : static_cast<unsigned char>(s->text[0]);
    releaseString(s);
    return c;
}

int32_t len(RtString *s) {
    auto n = static_cast<int32_t>(s->text.size());
    releaseString(s);
    return n;
}

RtString *hex(int32_t value) {
    static const char DIGITS[] = "0123456789ABCDEF";
    auto v = static_cast<uint32_t>(value);
    char text[8];
    for (int i = 0; i < 8; ++i)
        text[i] = DIGITS[(v >> (28 - 4 * i)) & 15];
    return newString(std::string_view(text, 8));
}

RtString *bin(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    char text[32];
    for (int i = 0; i < 32; ++i)
        text[i] = static_cast<char>('0' + ((v >> (31 - i)) & 1));
    return newString(std::string_view(text, 32));
}

} // namespace strutil

namespace {

void registerCommands() {
    using namespace strutil;
    KV_REGISTER("$String$string%repeat", repeat);
    KV_REGISTER("$Left$string%count", left);
    KV_REGISTER("$Right$string%count", right);
    KV_REGISTER("$Replace$string$from$to", replace);
    KV_REGISTER("%Instr$string$find%from=1", instr);
    KV_REGISTER("$Mid$string%start%count=-1", mid);
    KV_REGISTER("$Upper$string", upper);
    KV_REGISTER("$Lower$string", lower);
    KV_REGISTER("$Trim$string", trim);
    KV_REGISTER("$LSet$string%size", lset);
    KV_REGISTER("$RSet$string%size", rset);
    KV_REGISTER("$Chr%ascii", chr);
    KV_REGISTER("%Asc$string", asc);
    KV_REGISTER("%Len$string", len);
    KV_REGISTER("$Hex%value", hex);
    KV_REGISTER("$Bin%value", bin);
}

} // namespace

extern const Module stringCommandsModule = {.name = "string commands", .registerCommands = registerCommands};
