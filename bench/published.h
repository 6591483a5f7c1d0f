// The runtime's published entry points, looked up by symbol as a host does, for benchmarks that
// call them the way compiled code does. The first lookup also opens the language support.
#pragma once

#include "runtime/lang/language.h"

#include <korva/runtime.h>

#include <cstdint>
#include <map>
#include <string>

inline void *publishedEntry(const char *symbol) {
    static std::map<std::string, void *> symbols = [] {
        std::map<std::string, void *> m;
        Runtime *r = runtimeGetRuntime();
        while (const char *sym = r->nextSym())
            m[sym] = reinterpret_cast<void *>(static_cast<uintptr_t>(r->symValue(sym)));
        languageOpen();
        return m;
    }();
    return symbols.at(symbol);
}

template <typename F>
F published(const char *symbol) {
    return reinterpret_cast<F>(publishedEntry(symbol));
}
