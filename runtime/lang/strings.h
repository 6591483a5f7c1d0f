// Pooled strings: the RtString entries that compiled code holds and passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A pooled string. Compiled code holds and passes RtString pointers; a string argument belongs to
// the command that receives it (release it, or hand it on), a string result to the caller.
struct RtString {
    std::string text;
    RtString *next;
    RtString *prev;
};

RtString *newString(std::string_view text = {});
RtString *newString(std::string &&text);
inline RtString *newString(const char *text) {
    return newString(std::string_view(text));
}
void releaseString(RtString *s);
// Moves the text out of a string argument and releases the argument.
std::string takeText(RtString *s);

int liveStringCount();
// Calls f(s) for every string in use, oldest first.
template <typename F>
void forEachLiveString(F f);

// Internal: the used list's sentinel (for walking it).
extern RtString usedStrings;

template <typename F>
void forEachLiveString(F f) {
    for (RtString *s = usedStrings.next; s != &usedStrings; s = s->next)
        f(s);
}

// The pool's open and close steps (of the language support).
void openStrings();
void closeStrings();
