// Where a program image puts its writable data. Under a user-mode emulator every store into a page
// that holds translated code throws that page's translations away, so a loop that writes static
// arrays lying on the page of its own code runs many times slower than the same loop with the
// arrays on pages of their own; natively the two run alike. The program (bench/layout/
// static_arrays.c) is made into an image by `korva image` twice: in the default layout and with
// its arrays asking for page alignment. Each is linked once and its entry called directly, one
// pass over 1000 particles a call.
//
// Compare StaticArrayLoop/Default with StaticArrayLoop/PageAligned of the same run: the goal is
// the default as fast as the aligned.
#include "runtime/core/linker.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Entry = void (*)();

// The image's entry after linking; it refers to nothing outside itself.
Entry linked(const std::string &name) {
    std::ifstream in(std::string(LAYOUT_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    linker::Result r = linker::link(image.data(), image.size(), {});
    return r.status == linker::Result::Linked ? reinterpret_cast<Entry>(r.entry) : nullptr;
}

void StaticArrayLoop(benchmark::State &state, const char *image) {
    Entry entry = linked(image);
    if (!entry) {
        state.SkipWithError("cannot link the image");
        return;
    }
    for (auto _ : state)
        entry();
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK_CAPTURE(StaticArrayLoop, Default, "static_arrays.kvi")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StaticArrayLoop, PageAligned, "static_arrays_aligned.kvi")->Unit(benchmark::kMicrosecond);
