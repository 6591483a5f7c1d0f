// The compile-time benchmarks of both builds: kc::compile of generated programs of 5,000, 50,000
// and 200,000 lines, read from memory through a FileReader (the disk is not measured), against
// the runtime's command set. Compile time should grow linearly with the program: the summary
// gives the time per line and the ratios 50k/5k (linear: 10) and 200k/50k (linear: 4).
//
// Included once, by the source with the build's main():
//   bench/compile_time.cpp                  i386, the command set from the linked-in runtime;
//   bench/native/compile_time_native.cpp    x86-64, from a symbols file `korva symbols` wrote.
#pragma once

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

// The program's lines, each ended by a newline.
class Lines {
public:
    void add(const std::string &line) {
        text += line;
        text += '\n';
        ++count;
    }
    std::string text;
    int count = 0;
};

// One unit of a realistic program, every name in it fresh (suffixed with k), so that the
// checker's tables of types, globals, arrays, functions and main-program locals grow with the
// program: a type with fields of each kind, a global integer and string, an array, a function
// with locals, a counting loop over the array, a New and field accesses, string commands, an
// If/ElseIf/Else, a Select, a While, a For Each and a Return; then main-program statements that
// call the function and some commands. Every line is a statement or a declaration: no blank or
// comment lines.
void addUnit(Lines &out, int k) {
    std::string n = std::to_string(k);
    std::string shape = "Shape" + n, score = "score" + n, title = "title" + n + "$", cells = "cells" + n;
    out.add("Type " + shape);
    out.add("\tField x#, y#, name$");
    out.add("\tField hits, other." + shape);
    out.add("End Type");
    out.add("Global " + score + ", " + title + " = \"unit " + n + "\"");
    out.add("Dim " + cells + "(63)");
    out.add("Function Update" + n + "(n, scale# = 1.0)");
    out.add("\tLocal i, sum, s." + shape + ", word$");
    out.add("\tFor i = 0 To n");
    out.add("\t\t" + cells + "(i And 63) = " + cells + "(i And 63) + i * 3");
    out.add("\t\tsum = sum + " + cells + "(i And 63) - (i Shl 1)");
    out.add("\tNext");
    out.add("\ts = New " + shape);
    out.add("\ts\\x = scale * 2.5 + n");
    out.add("\ts\\y = s\\x / 3 + sum");
    out.add("\ts\\name = \"shape\" + Str(n) + \":\" + " + title);
    out.add("\tIf s\\x > 10 Then");
    out.add("\t\ts\\hits = s\\hits + 1");
    out.add("\tElseIf Left(s\\name, 2) = \"sh\" Then");
    out.add("\t\ts\\hits = 0");
    out.add("\tElse");
    out.add("\t\ts\\hits = -1");
    out.add("\tEndIf");
    out.add("\tSelect n Mod 4");
    out.add("\t\tCase 0");
    out.add("\t\t\tword = Upper(s\\name)");
    out.add("\t\tCase 1, 2");
    out.add("\t\t\tword = Mid(s\\name, 2, 3) + Chr(65 + n)");
    out.add("\t\tDefault");
    out.add("\t\t\tword = Trim(\" \" + s\\name)");
    out.add("\tEnd Select");
    out.add("\tWhile sum > 100 And Len(word) < 40");
    out.add("\t\tsum = sum / 2");
    out.add("\t\tword = word + \"!\"");
    out.add("\tWend");
    out.add("\tFor s = Each " + shape);
    out.add("\t\t" + score + " = " + score + " + s\\hits");
    out.add("\t\tIf s\\other = Null Then s\\other = s");
    out.add("\tNext");
    out.add("\t" + title + " = word");
    out.add("\tReturn sum + Len(word)");
    out.add("End Function");
    out.add(score + " = Update" + n + "(" + std::to_string(k % 50) + ", 1.5)");
    out.add("SeedRnd " + score);
    out.add("r" + n + "# = Rnd(0, 100) * " + std::to_string(k % 7 + 1));
    out.add("If r" + n + " > 50 Then Delete Each " + shape);
    out.add("Print " + title + " + \" \" + r" + n);
}

// A program of exactly `lines` lines: units while a whole one fits, then single statements.
std::string program(int lines) {
    Lines out;
    Lines unit;
    addUnit(unit, 0);
    int k = 0;
    while (out.count + unit.count <= lines)
        addUnit(out, k++);
    while (out.count < lines)
        out.add("padding = padding + " + std::to_string(out.count % 10));
    return out.text;
}

// Generated once per size, outside the timing.
const std::string &programOf(int lines) {
    static std::map<int, std::string> made;
    auto at = made.find(lines);
    if (at == made.end())
        at = made.emplace(lines, program(lines)).first;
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
