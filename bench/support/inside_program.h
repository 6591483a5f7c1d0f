// Benchmarks of commands called the way compiled programs call them: the runtime started, its
// published symbols looked up by signature, SDL's dummy drivers unless others are set. The
// benchmarks then run inside a program (Runtime::execute), where the commands expect to be.
#pragma once

#include <korva/runtime.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace bench {

inline std::map<std::string, void *> &symbols() {
    static std::map<std::string, void *> table;
    return table;
}

// The published entry of `signature` (a command's signature or an internal routine's name).
template <typename F>
F entry(const char *signature) {
    return reinterpret_cast<F>(symbols().at(signature));
}

inline Runtime &startRuntime() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Runtime *runtime = runtimeGetRuntime();
    runtime->startup(nullptr);
    while (const char *sym = runtime->nextSym())
        symbols()[sym] = reinterpret_cast<void *>(static_cast<uintptr_t>(runtime->symValue(sym)));
    return *runtime;
}

} // namespace bench
