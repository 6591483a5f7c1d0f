// The runtime's published commands as unit tests call them: by signature, through the registry,
// typed as compiled code calls them. The first lookup starts the runtime.
#pragma once

#include <korva/runtime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

inline std::map<std::string, uintptr_t> &publishedSymbols() {
    static std::map<std::string, uintptr_t> table = [] {
        Runtime &r = *runtimeGetRuntime();
        r.startup(nullptr);
        std::map<std::string, uintptr_t> t;
        while (const char *sym = r.nextSym())
            t[sym] = static_cast<uint32_t>(r.symValue(sym));
        return t;
    }();
    return table;
}

// A published command by signature (null, and a test failure, when there is none).
template <typename F>
F *cmd(const char *signature) {
    auto it = publishedSymbols().find(signature);
    EXPECT_NE(it, publishedSymbols().end()) << signature;
    return it == publishedSymbols().end() ? nullptr : reinterpret_cast<F *>(it->second);
}
