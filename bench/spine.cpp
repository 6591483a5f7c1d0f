// The costs every program pays: making and releasing string temporaries (compared with malloc/free
// and std::string in the same run), and linking a large program image.
#include "bench/published.h"
#include "runtime/core/linker.h"
#include "runtime/lang/strings.h"

#include <korva/program.h>
#include <korva/runtime.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Str = RtString *;

struct Entries {
    Str (*strConst)(const char *) = published<Str (*)(const char *)>("_kvStrConst");
    void (*strRelease)(Str) = published<void (*)(Str)>("_kvStrRelease");
};

const Entries &entries() {
    static Entries e;
    return e;
}

// A short string made and released: the temporary of every call with a string argument.
void KorvaStringTemporary(benchmark::State &state) {
    const Entries &e = entries();
    for (auto _ : state) {
        Str s = e.strConst("score");
        benchmark::DoNotOptimize(s);
        e.strRelease(s);
    }
}
BENCHMARK(KorvaStringTemporary);

void PoolAllocateRelease(benchmark::State &state) {
    entries();
    for (auto _ : state) {
        Str s = newString();
        benchmark::DoNotOptimize(s);
        releaseString(s);
    }
}
BENCHMARK(PoolAllocateRelease);

void MallocFree(benchmark::State &state) {
    for (auto _ : state) {
        void *p = malloc(32);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(MallocFree);

void StdStringTemporary(benchmark::State &state) {
    const char *volatile text = "score";
    for (auto _ : state) {
        std::string s(text);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(StdStringTemporary);

// 1000 strings alive at once, released in creation order: the pool's lists against the heap's.
void KorvaThousandLive(benchmark::State &state) {
    const Entries &e = entries();
    std::vector<Str> live(1000);
    for (auto _ : state) {
        for (Str &s : live)
            s = e.strConst("x");
        for (Str s : live)
            e.strRelease(s);
    }
}
BENCHMARK(KorvaThousandLive);

void StdThousandLive(benchmark::State &state) {
    std::vector<std::string *> live(1000);
    const char *volatile text = "x";
    for (auto _ : state) {
        for (auto &s : live)
            s = new std::string(text);
        for (auto *s : live)
            delete s;
    }
}
BENCHMARK(StdThousandLive);

// ---- linking ----

void put32(std::vector<uint8_t> &out, uint32_t v) {
    out.resize(out.size() + KV_IMAGE_WORD);
    kvImagePutWord(out.data() + out.size() - KV_IMAGE_WORD, v);
}

// 1 MB of code with 100,000 relocations: calls of runtime commands and references to the image's
// own labels, half each, like a large compiled program. The code size and the code, then the
// symbol, relative and absolute tables (korva/program.h).
const std::vector<uint8_t> &bigImage() {
    static std::vector<uint8_t> image = [] {
        const uint32_t codeSize = 1 << 20, relocs = 100000, labels = 5000;
        std::vector<uint8_t> out;
        put32(out, codeSize);
        out.resize(out.size() + codeSize, 0x90);
        put32(out, labels);
        for (uint32_t i = 0; i < labels; ++i) {
            std::string name = "_" + std::to_string(i);
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
            put32(out, i * 200);
        }
        put32(out, relocs / 2);
        for (uint32_t i = 0; i < relocs / 2; ++i) {
            std::string name = i % 2 ? "__kvStrConst" : "_fend";
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
            put32(out, i * 10);
        }
        put32(out, relocs / 2);
        for (uint32_t i = 0; i < relocs / 2; ++i) {
            std::string name = "_" + std::to_string(i % labels);
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
            put32(out, i * 10 + 4);
        }
        return out;
    }();
    return image;
}

void LinkOneMegabyteImage(benchmark::State &state) {
    const std::vector<uint8_t> &image = bigImage();
    std::map<std::string, uint32_t> runtime = linker::runtimeLinkTable(*runtimeGetRuntime());
    for (auto _ : state) {
        linker::Result r = linker::link(image.data(), image.size(), runtime);
        if (r.status != linker::Result::Linked)
            state.SkipWithError(r.detail.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
// Every link maps a code block that stays for the life of the process, so keep the count small.
BENCHMARK(LinkOneMegabyteImage)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
