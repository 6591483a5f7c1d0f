// Images on the build machine's own processor: DrawImage (masked) and DrawBlock (solid) of 32 x 32
// and 128 x 128 frames into a 640 x 480 buffer of 32 and of 16 bits, called through the
// commands' published entries (validation, handle and origin, viewport clip, copy, collision mask
// kept), against SDL_BlitSurface of the same sprites with and without a colour key;
// ImagesCollide of two 64 x 64 frames; RotateImage of a 64 x 64 image; LoadImage of a
// 1024 x 1024 PNG. The cases of bench/images.cpp, whose i386 figures may come from an emulator.
// Each benchmark runs five times, the repetitions of all of them interleaved at random
// (--benchmark_repetitions and --benchmark_enable_random_interleaving change it); the ratios at
// the end take each one's median.
#include "bench/native/registry.h"
#include "bench/support/ratio_reporter.h"

#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"
#include "runtime/lang/strings.h"

#include <FreeImage.h>
#include <SDL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

template <typename F>
F entry(const char *signature) {
    auto at = nativeSymbols().find(signature);
    if (at == nativeSymbols().end()) {
        std::fprintf(stderr, "no entry %s\n", signature);
        std::exit(1);
    }
    return reinterpret_cast<F>(at->second);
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

struct Commands {
    void (*setBuffer)(int) = entry<void (*)(int)>("SetBuffer%buffer");
    int (*createImage)(int, int, int) = entry<int (*)(int, int, int)>("%CreateImage%width%height%frames=1");
    int (*copyImage)(int) = entry<int (*)(int)>("%CopyImage%image");
    void (*freeImage)(int) = entry<void (*)(int)>("FreeImage%image");
    int (*imageBuffer)(int, int) = entry<int (*)(int, int)>("%ImageBuffer%image%frame=0");
    void (*drawImage)(int, int, int, int) = entry<void (*)(int, int, int, int)>("DrawImage%image%x%y%frame=0");
    void (*drawBlock)(int, int, int, int) = entry<void (*)(int, int, int, int)>("DrawBlock%image%x%y%frame=0");
    int (*imagesCollide)(int, int, int, int, int, int, int, int) =
        entry<int (*)(int, int, int, int, int, int, int, int)>(
            "%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2");
    void (*rotateImage)(int, float) = entry<void (*)(int, float)>("RotateImage%image#angle");
    int (*loadImage)(RtString *) = entry<int (*)(RtString *)>("%LoadImage$bmpfile");
};

const Commands &commands() {
    static Commands c;
    return c;
}

// Whether pixel (x, y) of a size x size sprite lies in its circle.
bool inCircle(int x, int y, int size) {
    float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
    return dx * dx + dy * dy < size * size / 4.0f;
}

// Frame 0 of an image, through its buffer handle.
Surface *frameOf(int image) {
    void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(commands().imageBuffer(image, 0))));
    if (!Surface::isLive(p)) {
        std::fprintf(stderr, "a frame above 4 GB: build without position independence\n");
        std::exit(1);
    }
    return static_cast<Surface *>(p);
}

// A sprite: a filled circle on the mask colour (black), as games draw them.
int sprite(int size) {
    int image = commands().createImage(size, size, 1);
    Surface *frame = frameOf(image);
    frame->lock();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (inCircle(x, y, size))
                frame->setPixel(x, y, 0xC86432);
    frame->unlock();
    return image;
}

// The same sprite as an SDL surface in the buffers' format.
SDL_Surface *sdlSprite(int size, Uint32 format) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, size, size, SDL_BITSPERPIXEL(format), format);
    Uint32 colour = SDL_MapRGB(s->format, 200, 100, 50);
    SDL_LockSurface(s);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Uint32 v = inCircle(x, y, size) ? colour : 0;
            Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            if (s->format->BytesPerPixel == 4)
                *reinterpret_cast<Uint32 *>(p) = v;
            else
                *reinterpret_cast<Uint16 *>(p) = static_cast<Uint16>(v);
        }
    }
    SDL_UnlockSurface(s);
    return s;
}

// Positions that walk over the buffer, partly off its edges, as moving sprites do.
int walkX(int64_t i) {
    return static_cast<int>((i * 37) % 660) - 10;
}
int walkY(int64_t i) {
    return static_cast<int>((i * 23) % 500) - 10;
}

// Graphics mode with a 640 x 480 back buffer of the given format as the current buffer; each
// benchmark of the commands runs in a mode of its own.
Surface *enterGraphics(const pf::PixelFormat &format) {
    Surface *buffer = new Surface(640, 480, format);
    display.frontBuffer = display.backBuffer = buffer;
    display.gfxWidth = 640;
    display.gfxHeight = 480;
    display.gfxDepth = format.bits;
    rt.displayState = GRAPHICS_MODE;
    commands().setBuffer(handleFor(buffer));
    return buffer;
}

void leaveGraphics(Surface *buffer) {
    freeAllImages();
    drawing.currentBuffer = nullptr;
    display.frontBuffer = display.backBuffer = nullptr;
    rt.displayState = TEXT_MODE;
    delete buffer;
}

void draw(benchmark::State &state, bool masked, const pf::PixelFormat &format = pf::FORMAT_XRGB32) {
    Surface *buffer = enterGraphics(format);
    const Commands &c = commands();
    int size = static_cast<int>(state.range(0));
    int image = sprite(size);
    auto command = masked ? c.drawImage : c.drawBlock;
    int64_t i = 0;
    for (auto _ : state) {
        command(image, walkX(i), walkY(i), 0);
        ++i;
    }
    c.freeImage(image);
    leaveGraphics(buffer);
    state.SetItemsProcessed(state.iterations());
}

void sdlBlit(benchmark::State &state, bool keyed, Uint32 format, bool rle = false) {
    int size = static_cast<int>(state.range(0));
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, SDL_BITSPERPIXEL(format), format);
    SDL_Surface *source = sdlSprite(size, format);
    if (keyed)
        SDL_SetColorKey(source, SDL_TRUE, 0);
    if (rle)
        SDL_SetSurfaceRLE(source, 1);
    int64_t i = 0;
    for (auto _ : state) {
        SDL_Rect at{walkX(i), walkY(i), size, size};
        SDL_BlitSurface(source, nullptr, target, &at);
        ++i;
    }
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
    state.SetItemsProcessed(state.iterations());
}

void DrawImage(benchmark::State &state) {
    draw(state, true);
}
BENCHMARK(DrawImage)->Arg(32)->Arg(128);

void SdlBlitKeyed(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_XRGB8888);
}
BENCHMARK(SdlBlitKeyed)->Arg(32)->Arg(128);

// For comparison only: SDL's keyed blit from a run-length encoded source, which it makes on the
// first blit (SDL's nearest to our runs).
void SdlBlitKeyedRle(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_XRGB8888, true);
}
BENCHMARK(SdlBlitKeyedRle)->Arg(32)->Arg(128);

void DrawBlock(benchmark::State &state) {
    draw(state, false);
}
BENCHMARK(DrawBlock)->Arg(32)->Arg(128);

void SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_XRGB8888);
}
BENCHMARK(SdlBlit)->Arg(32)->Arg(128);

void Depth16DrawImage(benchmark::State &state) {
    draw(state, true, pf::FORMAT_RGB565);
}
BENCHMARK(Depth16DrawImage)->Arg(32)->Arg(128);

void Depth16SdlBlitKeyed(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_RGB565);
}
BENCHMARK(Depth16SdlBlitKeyed)->Arg(32)->Arg(128);

void Depth16SdlBlitKeyedRle(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_RGB565, true);
}
BENCHMARK(Depth16SdlBlitKeyedRle)->Arg(32)->Arg(128);

void Depth16DrawBlock(benchmark::State &state) {
    draw(state, false, pf::FORMAT_RGB565);
}
BENCHMARK(Depth16DrawBlock)->Arg(32)->Arg(128);

void Depth16SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_RGB565);
}
BENCHMARK(Depth16SdlBlit)->Arg(32)->Arg(128);

// Two circles whose boxes overlap by 18 x 18 pixels without touching: every overlap row is read.
void ImagesCollide64(benchmark::State &state) {
    Surface *buffer = enterGraphics(pf::FORMAT_XRGB32);
    const Commands &c = commands();
    int a = sprite(64), b = sprite(64);
    int hits = 0;
    for (auto _ : state)
        hits += c.imagesCollide(a, 0, 0, 0, b, 46, 46, 0);
    c.freeImage(a);
    c.freeImage(b);
    leaveGraphics(buffer);
    if (hits)
        state.SkipWithError("the circles collide");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ImagesCollide64);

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
    Surface *buffer = enterGraphics(pf::FORMAT_XRGB32);
    const Commands &c = commands();
    int a = stripes(0), b = stripes(1);
    int hits = 0;
    for (auto _ : state)
        hits += c.imagesCollide(a, 0, 0, 0, b, 5, 0, 0);
    c.freeImage(a);
    c.freeImage(b);
    leaveGraphics(buffer);
    if (hits)
        state.SkipWithError("the stripes collide");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ImagesCollide64Stripes);

void RotateImage64(benchmark::State &state) {
    Surface *buffer = enterGraphics(pf::FORMAT_XRGB32);
    const Commands &c = commands();
    int source = sprite(64);
    for (auto _ : state) {
        state.PauseTiming();
        int image = c.copyImage(source);
        state.ResumeTiming();
        c.rotateImage(image, 30);
        state.PauseTiming();
        c.freeImage(image);
        state.ResumeTiming();
    }
    c.freeImage(source);
    leaveGraphics(buffer);
}
BENCHMARK(RotateImage64);

std::string pngPath;

void LoadImage1024Png(benchmark::State &state) {
    Surface *buffer = enterGraphics(pf::FORMAT_XRGB32);
    const Commands &c = commands();
    for (auto _ : state) {
        int image = c.loadImage(new RtString{pngPath, nullptr, nullptr});
        if (!image) {
            state.SkipWithError("the picture did not load");
            break;
        }
        c.freeImage(image);
    }
    leaveGraphics(buffer);
}
BENCHMARK(LoadImage1024Png);

// A 1024 x 1024 24-bit PNG of smooth gradients and some noise, as game backgrounds are (the
// picture of bench/images.cpp).
std::string writePng() {
    char dir[] = "/tmp/korva-bench-XXXXXX";
    if (!mkdtemp(dir))
        return {};
    std::string path = std::string(dir) + "/picture.png";
    FIBITMAP *dib = FreeImage_Allocate(1024, 1024, 24);
    uint32_t noise = 12345;
    for (int y = 0; y < 1024; ++y) {
        BYTE *row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < 1024; ++x) {
            noise = noise * 1103515245 + 12345;
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x / 4);
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(y / 4);
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>((x + y) / 8 + (noise >> 29));
        }
    }
    FreeImage_Save(FIF_PNG, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
    return path;
}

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

void printRatio(const RatioReporter &ratios, const char *what, const std::string &ours, const std::string &theirs) {
    if (double r = ratios.ratio(theirs, ours))
        std::printf("%s: %.2f times as fast as SDL_BlitSurface\n", what, r);
}

} // namespace

extern const Module drawingModule, imagesModule, imageDrawingModule, collisionsModule, transformsModule;

int main(int argc, char **argv) {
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
    pngPath = writePng();
    MedianRatioReporter ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    std::printf("\n");
    printRatio(ratios, "DrawImage 32x32, 32 bits", "DrawImage/32", "SdlBlitKeyed/32");
    printRatio(ratios, "DrawImage 128x128, 32 bits", "DrawImage/128", "SdlBlitKeyed/128");
    printRatio(ratios, "DrawBlock 32x32, 32 bits", "DrawBlock/32", "SdlBlit/32");
    printRatio(ratios, "DrawBlock 128x128, 32 bits", "DrawBlock/128", "SdlBlit/128");
    printRatio(ratios, "DrawImage 32x32, 32 bits, against an RLE source", "DrawImage/32", "SdlBlitKeyedRle/32");
    printRatio(ratios, "DrawImage 128x128, 32 bits, against an RLE source", "DrawImage/128", "SdlBlitKeyedRle/128");
    printRatio(ratios, "DrawImage 32x32, 16 bits", "Depth16DrawImage/32", "Depth16SdlBlitKeyed/32");
    printRatio(ratios, "DrawImage 128x128, 16 bits", "Depth16DrawImage/128", "Depth16SdlBlitKeyed/128");
    printRatio(ratios, "DrawImage 32x32, 16 bits, against an RLE source", "Depth16DrawImage/32",
               "Depth16SdlBlitKeyedRle/32");
    printRatio(ratios, "DrawImage 128x128, 16 bits, against an RLE source", "Depth16DrawImage/128",
               "Depth16SdlBlitKeyedRle/128");
    printRatio(ratios, "DrawBlock 32x32, 16 bits", "Depth16DrawBlock/32", "Depth16SdlBlit/32");
    printRatio(ratios, "DrawBlock 128x128, 16 bits", "Depth16DrawBlock/128", "Depth16SdlBlit/128");
    auto collide = ratios.times.find("ImagesCollide64");
    if (collide != ratios.times.end() && collide->second > 0)
        std::printf("ImagesCollide 64x64: %.1f million tests per second\n", 1e3 / collide->second);
    auto stripes = ratios.times.find("ImagesCollide64Stripes");
    if (stripes != ratios.times.end() && stripes->second > 0)
        std::printf("ImagesCollide 64x64, 64 rows of two words: %.1f million tests per second\n",
                    1e3 / stripes->second);
    benchmark::Shutdown();
    if (!pngPath.empty()) {
        unlink(pngPath.c_str());
        rmdir(pngPath.substr(0, pngPath.rfind('/')).c_str());
    }
    return 0;
}
