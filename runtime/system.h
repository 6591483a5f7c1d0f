// Language support: pooled strings, the memory-block registry, number texts.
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

// Heap blocks of the language support, all freed when it closes.
void *allocBlock(size_t bytes);
void freeBlock(void *block);
size_t blockCount();

// The runtime's number texts.
std::string intText(int32_t value);
std::string floatText(float value);
// Leading-number conversions as compiled code expects them (0 when there is no number).
int32_t textToInt(std::string_view text);
float textToFloat(std::string_view text);

// Object counters, shown by RuntimeStats.
extern int activeObjects;
extern int unreleasedObjects;

// Internal: the used list's sentinel (for walking it).
extern RtString usedStrings;

template <typename F>
void forEachLiveString(F f) {
    for (RtString *s = usedStrings.next; s != &usedStrings; s = s->next)
        f(s);
}

// Per-area open/close steps that the language support calls.
void resetObjects();
void resetDataPointer();
void resetRandomSeed();
