// String commands on 1 KB strings against the std::string code a C++ programmer would write for
// the same job. The commands are called through their published entry points, as compiled code
// calls them; each iteration makes the argument strings (as loading a variable does) and releases
// the result. The std::string side starts from copies too, so both do the same work. Every string
// is one allocation on both sides: a short std::string keeps its text inside itself (no
// allocation) where the runtime takes a string from its pool, so the short ones (a needle, a
// replacement) are made on the heap (shortString).
//
// Compare each Korva/X with Std/X of the same run.
#include "bench/published.h"
#include "runtime/lang/strings.h"

#include <korva/runtime.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using Str = RtString *;

// 1 KB of text: words, "\r\n" line ends every 64 bytes, and the needle near the end.
const std::string &text() {
    static const std::string t = [] {
        std::string s;
        const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
        for (int i = 0; s.size() < 1024; ++i) {
            s += words[i % 5];
            if (s.size() % 64 < 8)
                s += "\r\n";
        }
        s.resize(1024);
        s.replace(1000, 6, "needle");
        return s;
    }();
    return t;
}

// A short string as one allocation, as the runtime's pool string is.
std::unique_ptr<std::string> shortString(const char *text) {
    return std::make_unique<std::string>(text);
}

// ---- Mid ----

void KorvaMid(benchmark::State &state) {
    auto mid = published<Str (*)(Str, int32_t, int32_t)>("$Mid$string%start%count=-1");
    for (auto _ : state) {
        Str r = mid(newString(text()), 100, 500);
        benchmark::DoNotOptimize(r->text.data());
        releaseString(r);
    }
}

void StdMid(benchmark::State &state) {
    for (auto _ : state) {
        std::string a(text());
        std::string r = a.substr(99, 500);
        benchmark::DoNotOptimize(r.data());
    }
}

// ---- Left ----

void KorvaLeft(benchmark::State &state) {
    auto left = published<Str (*)(Str, int32_t)>("$Left$string%count");
    for (auto _ : state) {
        Str r = left(newString(text()), 512);
        benchmark::DoNotOptimize(r->text.data());
        releaseString(r);
    }
}

void StdLeft(benchmark::State &state) {
    for (auto _ : state) {
        std::string a(text());
        std::string r = a.substr(0, 512);
        benchmark::DoNotOptimize(r.data());
    }
}

// ---- Instr ----

void KorvaInstr(benchmark::State &state) {
    auto instr = published<int32_t (*)(Str, Str, int32_t)>("%Instr$string$find%from=1");
    for (auto _ : state)
        benchmark::DoNotOptimize(instr(newString(text()), newString(std::string_view("needle")), 1));
}

void StdInstr(benchmark::State &state) {
    for (auto _ : state) {
        std::string a(text());
        auto f = shortString("needle");
        benchmark::DoNotOptimize(a.find(*f));
    }
}

// ---- Replace ----

// The usual replace-all loop.
std::string stdReplace(std::string a, const std::string &from, const std::string &to) {
    std::string out;
    size_t done = 0;
    for (size_t p = a.find(from); p != std::string::npos; p = a.find(from, done)) {
        out.append(a, done, p - done);
        out += to;
        done = p + from.size();
    }
    out.append(a, done);
    return out;
}

// Shrinking (every "\r\n" becomes "\n", searched again after each replacement) and growing
// (every "a" becomes "<a>", each replaced once).
void KorvaReplace(benchmark::State &state, const char *from, const char *to) {
    auto replace = published<Str (*)(Str, Str, Str)>("$Replace$string$from$to");
    for (auto _ : state) {
        Str r = replace(newString(text()), newString(std::string_view(from)), newString(std::string_view(to)));
        benchmark::DoNotOptimize(r->text.data());
        releaseString(r);
    }
}

void StdReplace(benchmark::State &state, const char *from, const char *to) {
    for (auto _ : state) {
        auto f = shortString(from), t = shortString(to);
        std::string r = stdReplace(std::string(text()), *f, *t);
        benchmark::DoNotOptimize(r.data());
    }
}

// ---- Upper ----

void KorvaUpper(benchmark::State &state) {
    auto upper = published<Str (*)(Str)>("$Upper$string");
    for (auto _ : state) {
        Str r = upper(newString(text()));
        benchmark::DoNotOptimize(r->text.data());
        releaseString(r);
    }
}

void StdUpper(benchmark::State &state) {
    for (auto _ : state) {
        std::string a(text());
        for (char &c : a)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        benchmark::DoNotOptimize(a.data());
    }
}

// ---- concatenation (a$ + b$) ----

void KorvaConcat(benchmark::State &state) {
    auto concat = published<Str (*)(Str, Str)>("_kvStrConcat");
    for (auto _ : state) {
        Str r = concat(newString(text()), newString(text()));
        benchmark::DoNotOptimize(r->text.data());
        releaseString(r);
    }
}

void StdConcat(benchmark::State &state) {
    for (auto _ : state) {
        std::string a(text()), b(text());
        a += b;
        benchmark::DoNotOptimize(a.data());
    }
}

} // namespace

BENCHMARK(KorvaMid)->Name("Korva/Mid");
BENCHMARK(StdMid)->Name("Std/Mid");
BENCHMARK(KorvaLeft)->Name("Korva/Left");
BENCHMARK(StdLeft)->Name("Std/Left");
BENCHMARK(KorvaInstr)->Name("Korva/Instr");
BENCHMARK(StdInstr)->Name("Std/Instr");
BENCHMARK_CAPTURE(KorvaReplace, shrink, "\r\n", "\n")->Name("Korva/ReplaceShrinking");
BENCHMARK_CAPTURE(StdReplace, shrink, "\r\n", "\n")->Name("Std/ReplaceShrinking");
BENCHMARK_CAPTURE(KorvaReplace, grow, "a", "<a>")->Name("Korva/ReplaceGrowing");
BENCHMARK_CAPTURE(StdReplace, grow, "a", "<a>")->Name("Std/ReplaceGrowing");
BENCHMARK(KorvaUpper)->Name("Korva/Upper");
BENCHMARK(StdUpper)->Name("Std/Upper");
BENCHMARK(KorvaConcat)->Name("Korva/Concat");
BENCHMARK(StdConcat)->Name("Std/Concat");
