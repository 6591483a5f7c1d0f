// Compile time against program size (bench/support/compile_benchmarks.h), i386: the compiler as
// `korva` runs it, with the command set the runtime enumerates. Under an emulator the goal for
// 50,000 lines is 10 s; natively 1 s. (bench/native/compile_time_native.cpp times the same
// compiles on the build machine's own processor.)
#include "bench/support/compile_benchmarks.h"
#include "bench/support/machine.h"

#include <korva/runtime.h>

#include <string>
#include <vector>

namespace compilebench {

const kc::CommandSet &commandSet() {
    static const kc::CommandSet set = [] {
        std::vector<std::string> symbols;
        Runtime *runtime = runtimeGetRuntime();
        while (const char *sym = runtime->nextSym())
            symbols.push_back(sym);
        return kc::CommandSet::fromSymbols(symbols);
    }();
    return set;
}

double goalSeconds() {
    return runsEmulated() ? 10 : 1;
}

} // namespace compilebench

int main(int argc, char **argv) {
    return compilebench::run(argc, argv);
}
