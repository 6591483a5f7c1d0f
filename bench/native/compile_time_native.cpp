// Compile time against program size (bench/support/compile_benchmarks.h) on the build machine's
// own processor: the compiler has no platform code, so its sources build for x86-64 as they are.
// The command set comes from the symbols file that `korva symbols` wrote at build time
// (KORVA_SYMBOLS_FILE). Goal: 50,000 lines under 1 s.
#include "bench/support/compile_benchmarks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace compilebench {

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

double goalSeconds() {
    return 1;
}

} // namespace compilebench

int main(int argc, char **argv) {
    std::printf("x86-64 code runs natively\n");
    return compilebench::run(argc, argv);
}
