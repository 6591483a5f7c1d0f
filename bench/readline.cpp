// ReadLine over a 10 MB text file, read the way programs read one (While Not Eof: ReadLine),
// against std::getline over the same file. BM_Ratio times both in one run and reports
// readline/getline as a counter.
#include "runtime/core/runtime.h"
#include "runtime/lang/language.h"
#include "runtime/lang/strings.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Entry points of the file commands, null until setUp finds them among the runtime's symbols;
// every benchmark calls setUp before using them.
int32_t (*readFileCmd)(RtString *);
void (*closeFileCmd)(int32_t);
int32_t (*eofCmd)(int32_t);
RtString *(*readLineCmd)(int32_t);

// Lines of 0 to 99 characters ended by CR LF, as WriteLine writes them, 10 MB in all.
const std::string &textFile() {
    static std::string path = [] {
        std::string p = "/tmp/korva-bench-readline-" + std::to_string(getpid()) + ".txt";
        std::ofstream out(p, std::ios::binary);
        // A fixed seed makes the file the same in every run; each step gives a length of (seed >>
        // 16) % 100, so 0 to 99 characters, all one letter picked by seed % 26.
        uint32_t seed = 12345;
        size_t written = 0;
        std::string line;
        // The loop ends after the line that reaches 10 << 20 = 10,485,760 bytes, so the file can
        // run up to 101 bytes past it.
        while (written < 10u << 20) {
            seed = seed * 1103515245 + 12345;
            line.assign((seed >> 16) % 100, 'a' + static_cast<char>(seed % 26));
            line += "\r\n";
            out << line;
            written += line.size();
        }
        // The lambda can name path without a capture because path is static; the file is removed
        // when the process exits.
        atexit([] { unlink(path.c_str()); });
        return p;
    }();
    return path;
}

void setUp() {
    // Runs once per process, opening the language support before the symbol walk.
    static bool done = [] {
        languageOpen();
        Runtime &r = *runtimeGetRuntime();
        while (const char *sym = r.nextSym()) {
            auto address = reinterpret_cast<void *>(static_cast<uintptr_t>(r.symValue(sym)));
            if (strcmp(sym, "%ReadFile$filename") == 0)
                readFileCmd = reinterpret_cast<int32_t (*)(RtString *)>(address);
            else if (strcmp(sym, "CloseFile%file") == 0)
                closeFileCmd = reinterpret_cast<void (*)(int32_t)>(address);
            else if (strcmp(sym, "%Eof%file") == 0)
                eofCmd = reinterpret_cast<int32_t (*)(int32_t)>(address);
            else if (strcmp(sym, "$ReadLine%file") == 0)
                readLineCmd = reinterpret_cast<RtString *(*)(int32_t)>(address);
        }
        // The file is written here, so its writing falls outside every timed loop.
        textFile();
        return true;
    }();
    (void)done;
}

size_t readLines() {
    size_t bytes = 0;
    int32_t f = readFileCmd(newString(std::string_view(textFile())));
    // Eof is asked before each ReadLine, the way the programs read.
    while (!eofCmd(f)) {
        RtString *line = readLineCmd(f);
        bytes += line->text.size();
        // Each line is released at once, so the string pool does not grow over the 10 MB.
        releaseString(line);
    }
    closeFileCmd(f);
    return bytes;
}

size_t getLines() {
    size_t bytes = 0;
    std::ifstream in(textFile(), std::ios::binary);
    std::string line;
    // getline leaves the CR of CR LF in the line; dropping it counts only the text, which BM_Ratio
    // compares with ReadLine's count.
    while (std::getline(in, line))
        bytes += line.size() - (!line.empty() && line.back() == '\r');
    return bytes;
}

void BM_ReadLine(benchmark::State &state) {
    setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(readLines());
    // Uses the nominal 10 MB, not the exact file size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

void BM_Getline(benchmark::State &state) {
    setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(getLines());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
}
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond);

// Both readers, alternating, in one run; the counter is ReadLine's time over getline's.
void BM_Ratio(benchmark::State &state) {
    setUp();
    using clock = std::chrono::steady_clock;
    clock::duration readLineTime{}, getlineTime{};
    // Each iteration times both readers back to back, so a change of the machine's load falls on
    // both.
    for (auto _ : state) {
        auto t0 = clock::now();
        size_t a = readLines();
        auto t1 = clock::now();
        size_t b = getLines();
        auto t2 = clock::now();
        readLineTime += t1 - t0;
        getlineTime += t2 - t1;
        if (a != b)
            state.SkipWithError("the readers disagree");
    }
    state.counters["readline/getline"] =
        std::chrono::duration<double>(readLineTime).count() / std::chrono::duration<double>(getlineTime).count();
}
// A fixed twenty iterations, each reading the file twice.
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
