// Images as programs use them, inside a running program: the benchmarks of
// bench/support/image_benchmarks.h, whose commands are called through their entries as compiled
// code calls them, drawing into the back buffer of a 640 x 480 mode of 32 bits and then of
// 16-bit and 24-bit full-screen ones. (bench/native/images_native.cpp runs the same benchmarks on
// the build machine's own processor.)
#include "bench/support/image_benchmarks.h"
#include "bench/support/inside_program.h"
#include "bench/support/ratio_reporter.h"

#include <korva/runtime.h>

#include <benchmark/benchmark.h>

namespace imagebench {

// The commands only this build calls: the mode, and the sprite drawn as a program draws it.
struct ProgramCommands {
    void (*graphics)(int, int, int) = entry<void (*)(int, int, int)>("Graphics%width%height%depth=0");
    int (*backBuffer)() = entry<int (*)()>("%BackBuffer");
    void (*colour)(int, int, int) = entry<void (*)(int, int, int)>("Color%red%green%blue");
    void (*plot)(int, int) = entry<void (*)(int, int)>("Plot%x%y");
    void (*cls)() = entry<void (*)()>("Cls");
    void (*getColour)(int, int) = entry<void (*)(int, int)>("GetColor%x%y");
    int (*red)() = entry<int (*)()>("%ColorRed");
    int (*green)() = entry<int (*)()>("%ColorGreen");
    int (*blue)() = entry<int (*)()>("%ColorBlue");
    RtString *(*strConst)(const char *) = entry<RtString *(*)(const char *)>("_kvStrConst");
};

const ProgramCommands &programCommands() {
    static ProgramCommands c;
    return c;
}

void *commandEntry(const char *signature) {
    return bench::entry<void *>(signature);
}

void paintCircle(int image, int size) {
    const Commands &c = commands();
    const ProgramCommands &p = programCommands();
    c.setBuffer(c.imageBuffer(image, 0));
    p.colour(200, 100, 50);
    // Pixel by pixel, the circle SDL's sprite has (sdlSprite).
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (inCircle(x, y, size))
                p.plot(x, y);
    c.setBuffer(p.backBuffer());
}

void clearBuffer() {
    programCommands().cls();
}

uint32_t bufferPixel(int x, int y) {
    const ProgramCommands &p = programCommands();
    p.getColour(x, y);
    return static_cast<uint32_t>(p.red() << 16 | p.green() << 8 | p.blue());
}

// The benchmarks draw into the back buffer of the mode run32 or run16 has set.
void openBuffer(int) {}
void closeBuffer() {}

RtString *stringArgument(const std::string &text) {
    return programCommands().strConst(text.c_str());
}

const bool drawBlockOfOnePixel = true;

RatioReporter *reporter;

void run32() {
    programCommands().graphics(640, 480, 0);
    commands().setBuffer(programCommands().backBuffer());
    benchmark::RunSpecifiedBenchmarks(reporter, "^(Draw|Sdl|Images|Rotate|Load)");
}

void run16() {
    programCommands().graphics(640, 480, 16);
    commands().setBuffer(programCommands().backBuffer());
    benchmark::RunSpecifiedBenchmarks(reporter, "^Depth16");
}

void run24() {
    programCommands().graphics(640, 480, 24);
    commands().setBuffer(programCommands().backBuffer());
    benchmark::RunSpecifiedBenchmarks(reporter, "^Depth24");
}

} // namespace imagebench

int main(int argc, char **argv) {
    using namespace imagebench;
    benchmark::Initialize(&argc, argv);
    writePng();
    Runtime *runtime = &bench::startRuntime();
    RatioReporter ratios;
    reporter = &ratios;
    runtime->execute(run32, nullptr, false);
    // 16-bit buffers: a full-screen 640 x 480 x 16 mode.
    runtime->execute(run16, nullptr, true);
    // 24-bit buffers: a full-screen 640 x 480 x 24 mode.
    runtime->execute(run24, nullptr, true);
    printSummary(ratios);
    runtime->shutdown();
    benchmark::Shutdown();
    removePng();
    return 0;
}
