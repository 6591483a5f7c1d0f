// Input and console commands as programs call them, inside a running program (SDL's dummy video
// driver unless another is set): KeyDown and MouseX with nothing to deliver (one update with an
// empty queue: in text mode a pump of the window's messages, in graphics mode a read of the
// keyboard source), GetKey on an empty queue, and Print of a line in text mode, which scrolls the
// window once the screen is full.
#include "bench/support/inside_program.h"

#include <korva/runtime.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct RtString;

using bench::entry;

struct Commands {
    void (*graphics)(int, int, int) = entry<void (*)(int, int, int)>("Graphics%width%height%depth=0");
    void (*endGraphics)() = entry<void (*)()>("EndGraphics");
    int (*keyDown)(int) = entry<int (*)(int)>("%KeyDown%key");
    int (*getKey)() = entry<int (*)()>("%GetKey");
    int (*mouseX)() = entry<int (*)()>("%MouseX");
    int (*mouseDown)(int) = entry<int (*)(int)>("%MouseDown%button");
    void (*print)(RtString *) = entry<void (*)(RtString *)>("Print$text=\"\"");
    RtString *(*strConst)(const char *) = entry<RtString *(*)(const char *)>("_kvStrConst");
};

const Commands &commands() {
    static Commands c;
    return c;
}

bool graphicsMode = false;

void mode(bool graphics) {
    if (graphics == graphicsMode)
        return;
    if (graphics)
        commands().graphics(640, 480, 0);
    else
        commands().endGraphics();
    graphicsMode = graphics;
}

void KeyDownTextMode(benchmark::State &state) {
    mode(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(commands().keyDown(1));
}
BENCHMARK(KeyDownTextMode);

void KeyDownGraphicsMode(benchmark::State &state) {
    mode(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(commands().keyDown(1));
}
BENCHMARK(KeyDownGraphicsMode);

void GetKeyEmptyGraphicsMode(benchmark::State &state) {
    mode(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(commands().getKey());
}
BENCHMARK(GetKeyEmptyGraphicsMode);

void MouseXWindowed(benchmark::State &state) {
    mode(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(commands().mouseX());
}
BENCHMARK(MouseXWindowed);

void MouseDownTextMode(benchmark::State &state) {
    mode(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(commands().mouseDown(1));
}
BENCHMARK(MouseDownTextMode);

// Past the first screenful every Print scrolls the 320 x 320 window by one line and repaints it.
void PrintLineTextModeScrolling(benchmark::State &state) {
    mode(false);
    const Commands &c = commands();
    for (int i = 0; i < 30; ++i)
        c.print(c.strConst("filling the screen"));
    for (auto _ : state)
        c.print(c.strConst("The quick brown fox jumps over the lazy dog"));
}
BENCHMARK(PrintLineTextModeScrolling);

void runBenchmarks() {
    benchmark::RunSpecifiedBenchmarks();
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Runtime *runtime = &bench::startRuntime();
    runtime->execute(runBenchmarks, nullptr, false);
    runtime->shutdown();
    benchmark::Shutdown();
    return 0;
}
