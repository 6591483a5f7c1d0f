// The compile-time benchmarks of both builds: kc::compile of generated programs of 5,000, 50,000
// and 200,000 lines, read from memory through a FileReader (the disk is not measured), against
// the runtime's command set. Compile time should grow linearly with the program: the summary
// gives the time per line and the ratios 50k/5k (linear: 10) and 200k/50k (linear: 4).
//
// Included once, by the source with the build's main():
//   bench/compile_time.cpp                  i386, the command set from the linked-in runtime;
//   bench/native/compile_time_native.cpp    x86-64, from a symbols file `korva symbols` wrote.
#pragma once

#include "bench/support/generated_program.h"
#include "bench/support/ratio_reporter.h"
#include "compiler/compiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>

namespace compilebench {

// ---- Supplied by the build ----

// The runtime's command set.
const kc::CommandSet &commandSet();
// What the build's main() says the 50,000-line compile should stay under, in seconds.
double goalSeconds();

// ---- Shared ----

// Generated once per size, outside the timing.
const std::string &programOf(int lines) {
    static std::map<int, std::string> made;
    auto at = made.find(lines);
    if (at == made.end())
        at = made.emplace(lines, generatedprogram::program(lines)).first;
    return at->second;
}

const char *const MAIN_FILE = "generated.kb";

void Compile(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    const std::string &text = programOf(lines);
    const kc::CommandSet &commands = commandSet();
    kc::FileReader reader = [&text](const std::string &path, std::string &out) {
        if (path != MAIN_FILE)
            return false;
        out = text;
        return true;
    };
    for (auto _ : state) {
        // Each compile starts as in a fresh korva process: the memory the last one freed goes
        // back to the system, so that every size pays for the pages it touches (otherwise the
        // small programs run in memory kept warm by their previous iterations).
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        kc::CompileResult result = kc::compile(MAIN_FILE, commands, kc::CompileOptions{}, reader);
        if (!result.ok) {
            state.SkipWithError(result.errors.empty() ? "the program did not compile" : result.errors[0].c_str());
            break;
        }
        benchmark::DoNotOptimize(result.image.data());
    }
    // Time per line, shown beside each size.
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(Compile)->Arg(5000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The figures after the table: time per line at each size, the growth ratios, the goal.
void printSummary(const RatioReporter &ratios) {
    std::printf("\n");
    for (int lines : {5000, 50000, 200000}) {
        auto at = ratios.times.find("Compile/" + std::to_string(lines));
        if (at != ratios.times.end())
            std::printf("%6d lines: %7.2f us a line (%.3f s)\n", lines, at->second * 1e3 / lines, at->second / 1e3);
    }
    if (double r = ratios.ratio("Compile/50000", "Compile/5000"))
        std::printf("50k/5k time ratio:   %5.2f (linear growth: 10)\n", r);
    if (double r = ratios.ratio("Compile/200000", "Compile/50000"))
        std::printf("200k/50k time ratio: %5.2f (linear growth: 4)\n", r);
    auto at = ratios.times.find("Compile/50000");
    if (at != ratios.times.end())
        std::printf("50,000 lines in %.3f s: goal under %.0f s %s\n", at->second / 1e3, goalSeconds(),
                    at->second / 1e3 < goalSeconds() ? "met" : "NOT met");
}

// The build's main(): the benchmarks with the summary after them.
int run(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    printSummary(ratios);
    benchmark::Shutdown();
    return 0;
}

} // namespace compilebench
