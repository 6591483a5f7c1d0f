// Graphics commands as programs call them, inside a running program in a windowed 640 x 480 mode
// (SDL's dummy video driver unless another is set): Cls against memset of the same bytes, Rect
// fills and outlines, Text, Line, Oval, and a windowed Flip with its repaint.
#include "bench/support/ratio_reporter.h"

#include "bench/support/inside_program.h"

#include <korva/runtime.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct RtString;

using bench::entry;

// Each member is the runtime's entry for a command, looked up by its signature string through
// bench::entry and called as compiled code calls it.
struct Commands {
    void (*graphics)(int, int, int) = entry<void (*)(int, int, int)>("Graphics%width%height%depth=0");
    int (*backBuffer)() = entry<int (*)()>("%BackBuffer");
    void (*setBuffer)(int) = entry<void (*)(int)>("SetBuffer%buffer");
    void (*cls)() = entry<void (*)()>("Cls");
    void (*colour)(int, int, int) = entry<void (*)(int, int, int)>("Color%red%green%blue");
    void (*clsColour)(int, int, int) = entry<void (*)(int, int, int)>("ClsColor%red%green%blue");
    void (*rect)(int, int, int, int, int) = entry<void (*)(int, int, int, int, int)>("Rect%x%y%width%height%solid=1");
    void (*oval)(int, int, int, int, int) = entry<void (*)(int, int, int, int, int)>("Oval%x%y%width%height%solid=1");
    void (*line)(int, int, int, int) = entry<void (*)(int, int, int, int)>("Line%x1%y1%x2%y2");
    void (*text)(int, int, RtString *, int,
                 int) = entry<void (*)(int, int, RtString *, int, int)>("Text%x%y$text%centre_x=0%centre_y=0");
    void (*flip)(int) = entry<void (*)(int)>("Flip%vwait=1");
    RtString *(*strConst)(const char *) = entry<RtString *(*)(const char *)>("_kvStrConst");
};

// The function-local static makes every lookup happen once, on the first call; that first call is
// in runBenchmarks, after main has started the runtime.
const Commands &commands() {
    static Commands c;
    return c;
}

void Cls640x480(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state)
        c.cls();
    // Each clear counts 640 × 480 × 4 = 1,228,800 bytes, as Memset640x480 does, so main can
    // compare their rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(Cls640x480);

// A clear colour whose bytes differ: the vector fill instead of memset.
void ClsColoured640x480(benchmark::State &state) {
    const Commands &c = commands();
    // The clear colour is set before the timed loop and set back to black after it, so benchmarks
    // run later clear as before.
    c.clsColour(16, 24, 48);
    for (auto _ : state)
        c.cls();
    c.clsColour(0, 0, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(ClsColoured640x480);

void Memset640x480(benchmark::State &state) {
    std::vector<uint32_t> pixels(640 * 480);
    for (auto _ : state) {
        // Fills with the byte 0x20, a value every byte of which is alike, so memset can do the
        // whole fill; the byte count is the pixel count times 4 for uint32_t.
        memset(pixels.data(), 0x20, pixels.size() * 4);
        // Keeps the compiler from dropping the stores that nothing reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(Memset640x480);

void RectFill(benchmark::State &state) {
    const Commands &c = commands();
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        c.rect(10, 10, n, n, 1);
}
BENCHMARK(RectFill)->Arg(8)->Arg(32)->Arg(128);

void RectOutline64(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state)
        c.rect(10, 10, 64, 64, 0);
}
BENCHMARK(RectOutline64);

void Text20Characters(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state)
        c.text(10, 10, c.strConst("Score 0001234 Lives3"), 0, 0);
}
BENCHMARK(Text20Characters);

void Line100(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state)
        c.line(10, 10, 110, 70);
}
BENCHMARK(Line100);

void Oval64(benchmark::State &state) {
    const Commands &c = commands();
    int solid = static_cast<int>(state.range(0));
    for (auto _ : state)
        c.oval(10, 10, 64, 64, solid);
}
// Argument 1 draws a filled oval, 0 its outline.
BENCHMARK(Oval64)->Arg(1)->Arg(0);

void FlipWindowedWithRepaint(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state)
        c.flip(0);
}
BENCHMARK(FlipWindowedWithRepaint);

// Set by main before the program runs and read back after it returns.
RatioReporter *reporter;

// Runs inside the program through runtime->execute: sets the mode, draws into the back buffer, and
// sets one colour for all the drawing benchmarks.
void runBenchmarks() {
    const Commands &c = commands();
    c.graphics(640, 480, 0);
    c.setBuffer(c.backBuffer());
    c.colour(200, 100, 50);
    benchmark::RunSpecifiedBenchmarks(reporter);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Runtime *runtime = &bench::startRuntime();
    RatioReporter ratios;
    reporter = &ratios;
    runtime->execute(runBenchmarks, nullptr, false);
    // Uses the times the reporter collected while the benchmarks ran.
    std::printf("\nCls 640x480 speed / memset speed: %.2f (1 or more: Cls is as fast)\n",
                ratios.ratio("Memset640x480", "Cls640x480"));
    runtime->shutdown();
    benchmark::Shutdown();
    return 0;
}
