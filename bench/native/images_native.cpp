// Images on the build machine's own processor: the benchmarks of bench/support/image_benchmarks.h
// (whose i386 figures, from bench/images.cpp, may come from an emulator), each in a graphics mode
// of its own over a plain 640 x 480 buffer of 32 or 16 bits, plus one test only this build makes:
// the collision test's worst case.
// Each benchmark runs five times, the repetitions of all of them interleaved at random
// (--benchmark_repetitions and --benchmark_enable_random_interleaving change it); the ratios at
// the end take each one's median.
#include "bench/native/registry.h"
#include "bench/support/image_benchmarks.h"
#include "bench/support/ratio_reporter.h"

#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"
#include "runtime/lang/strings.h"

#include <SDL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace imagebench {

void *commandEntry(const char *signature) {
    auto at = nativeSymbols().find(signature);
    if (at == nativeSymbols().end()) {
        std::fprintf(stderr, "no entry %s\n", signature);
        std::exit(1);
    }
    return at->second;
}

// A handle is the object's address in 32 bits: it must name the object it was made from. (The
// commands' own handles need no check: one that lost address bits names no live object, and the
// command ends the benchmark with its runtime error.)
int32_t handleFor(const void *p) {
    int32_t handle = handleOf(p);
    if (reinterpret_cast<const void *>(static_cast<uintptr_t>(static_cast<uint32_t>(handle))) != p) {
        std::fprintf(stderr, "object above 4 GB: build without position independence\n");
        std::exit(1);
    }
    return handle;
}

// Frame 0 of an image, through its buffer handle.
Surface *frameOf(int image) {
    void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(commands().imageBuffer(image, 0))));
    if (!surfaces().contains(p)) {
        std::fprintf(stderr, "a frame above 4 GB: build without position independence\n");
        std::exit(1);
    }
    return static_cast<Surface *>(p);
}

void paintCircle(int image, int size) {
    Surface *frame = frameOf(image);
    frame->lock();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (inCircle(x, y, size))
                frame->setPixel(x, y, 0xC86432);
    frame->unlock();
}

// Graphics mode with a 640 x 480 back buffer of the given depth as the current buffer.
void openBuffer(int bits) {
    const pf::PixelFormat &format = bits == 16 ? pf::FORMAT_RGB565 : bits == 24 ? pf::FORMAT_RGB24 : pf::FORMAT_XRGB32;
    Surface *buffer = new Surface(640, 480, format);
    display.frontBuffer = display.backBuffer = buffer;
    display.gfxWidth = 640;
    display.gfxHeight = 480;
    display.gfxDepth = format.bits;
    rt.displayState = GRAPHICS_MODE;
    commands().setBuffer(handleFor(buffer));
}

void clearBuffer() {
    Surface *buffer = drawing.currentBuffer;
    buffer->lock();
    for (int y = 0; y < buffer->height(); ++y)
        for (int x = 0; x < buffer->width(); ++x)
            buffer->setPixel(x, y, 0);
    buffer->unlock();
}

uint32_t bufferPixel(int x, int y) {
    Surface *buffer = drawing.currentBuffer;
    buffer->lock();
    uint32_t rgb = buffer->getPixel(x, y);
    buffer->unlock();
    return rgb;
}

void closeBuffer() {
    Surface *buffer = display.backBuffer;
    freeAllImages();
    drawing.currentBuffer = nullptr;
    display.frontBuffer = display.backBuffer = nullptr;
    rt.displayState = TEXT_MODE;
    delete buffer;
}

// The stand-in's takeText lets the string go.
RtString *stringArgument(const std::string &text) {
    return new RtString{text, nullptr, nullptr};
}

const bool drawBlockOfOnePixel = false;

// A 64 x 64 frame of stripes (even rows) against one of odd rows, 5 pixels to the right: every
// one of the 64 overlap rows is read, two words a row with the carry between them.
int stripes(int first) {
    int image = commands().createImage(64, 64, 1);
    Surface *frame = frameOf(image);
    frame->lock();
    for (int y = first; y < 64; y += 2)
        for (int x = 0; x < 64; ++x)
            frame->setPixel(x, y, 0xC86432);
    frame->unlock();
    return image;
}

void ImagesCollide64Stripes(benchmark::State &state) {
    collide(state, stripes, 5, 0, "the stripes collide");
}
BENCHMARK(ImagesCollide64Stripes);

// The machine is shared and its load changes from second to second: with repetitions, each
// benchmark counts with the median of its repetitions.
class MedianRatioReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::vector<double> &all = repetitions[run.benchmark_name()];
            all.push_back(run.GetAdjustedCPUTime());
            std::vector<double> sorted = all;
            std::sort(sorted.begin(), sorted.end());
            times[run.benchmark_name()] = sorted[sorted.size() / 2];
        }
    }

private:
    std::map<std::string, std::vector<double>> repetitions;
};

} // namespace imagebench

extern const Module drawingModule, imagesModule, imageDrawingModule, collisionsModule, transformsModule;

int main(int argc, char **argv) {
    using namespace imagebench;
    // Five repetitions, interleaved at random (a change of the machine's load falls on ours and
    // SDL's alike), unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"};
    for (std::string &option : defaults) {
        const std::string name = option.substr(0, option.find('='));
        bool given = false;
        for (char *a : args)
            given |= std::string(a).rfind(name, 0) == 0;
        if (!given)
            args.push_back(option.data());
    }
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    std::printf("x86-64 build of the image units, run natively (SDL %d.%d.%d)\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION,
                SDL_PATCHLEVEL);
    for (const Module *m : {&drawingModule, &imagesModule, &imageDrawingModule, &collisionsModule, &transformsModule})
        m->registerCommands();
    openImages();
    writePng();
    MedianRatioReporter ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    printSummary(ratios);
    benchmark::Shutdown();
    removePng();
    return 0;
}
