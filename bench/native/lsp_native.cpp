// The language server's latency (bench/support/lsp_benchmarks.h) on the build machine's own
// processor: the server and the compiler have no platform code, so their sources build for
// x86-64 as they are. The command set comes from the symbols file that `korva symbols` wrote at
// build time (KORVA_SYMBOLS_FILE). Goal: under 50 ms.
#include "bench/support/lsp_benchmarks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace lspbench {

const kc::CommandSet &commandSet() {
    static const kc::CommandSet set = [] {
        std::ifstream in(KORVA_SYMBOLS_FILE);
        if (!in) {
            std::fprintf(stderr, "cannot read the symbols file %s\n", KORVA_SYMBOLS_FILE);
            std::exit(1);
        }
        std::vector<std::string> symbols;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                symbols.push_back(line);
        return kc::CommandSet::fromSymbols(symbols);
    }();
    return set;
}

} // namespace lspbench

int main(int argc, char **argv) {
    std::printf("x86-64 code runs natively\n");
    return lspbench::run(argc, argv);
}
