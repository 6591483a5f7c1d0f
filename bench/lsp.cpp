// The language server's latency (bench/support/lsp_benchmarks.h), i386: the server as `korva lsp`
// runs it, with the command set the runtime enumerates. (bench/native/lsp_native.cpp times the
// same on the build machine's own processor.)
#include "bench/support/lsp_benchmarks.h"

#include <korva/runtime.h>

namespace lspbench {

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

} // namespace lspbench

int main(int argc, char **argv) {
    return lspbench::run(argc, argv);
}
