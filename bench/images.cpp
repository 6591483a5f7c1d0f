// Images as programs use them, inside a running program: DrawImage (masked) and DrawBlock (solid)
// of 32 x 32 and 128 x 128 frames into a 640 x 480 back buffer, called through the command's entry
// as compiled code calls it (validation and clipping included), against SDL_BlitSurface of the
// same sizes with and without a colour key; the same in a 16-bit full-screen mode; ImagesCollide
// of two 64 x 64 frames; RotateImage of a 64 x 64 image; LoadImage of a 1024 x 1024 PNG.
#include "bench/support/inside_program.h"
#include "bench/support/ratio_reporter.h"

#include <korva/runtime.h>

#include <FreeImage.h>
#include <SDL.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct RtString;

using bench::entry;

struct Commands {
    void (*graphics)(int, int, int) = entry<void (*)(int, int, int)>("Graphics%width%height%depth=0");
    int (*backBuffer)() = entry<int (*)()>("%BackBuffer");
    void (*setBuffer)(int) = entry<void (*)(int)>("SetBuffer%buffer");
    void (*colour)(int, int, int) = entry<void (*)(int, int, int)>("Color%red%green%blue");
    void (*oval)(int, int, int, int, int) = entry<void (*)(int, int, int, int, int)>("Oval%x%y%width%height%solid=1");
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
    RtString *(*strConst)(const char *) = entry<RtString *(*)(const char *)>("_kvStrConst");
};

const Commands &commands() {
    static Commands c;
    return c;
}

// A sprite: a filled circle on the mask colour (black), as games draw them.
int sprite(int size) {
    const Commands &c = commands();
    int image = c.createImage(size, size, 1);
    c.setBuffer(c.imageBuffer(image, 0));
    c.colour(200, 100, 50);
    c.oval(0, 0, size, size, 1);
    c.setBuffer(c.backBuffer());
    return image;
}

// The same sprite as an SDL surface in the buffers' format.
SDL_Surface *sdlSprite(int size, Uint32 format) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, size, size, SDL_BITSPERPIXEL(format), format);
    Uint32 colour = SDL_MapRGB(s->format, 200, 100, 50);
    SDL_LockSurface(s);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
            Uint32 v = dx * dx + dy * dy < size * size / 4.0f ? colour : 0;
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

void draw(benchmark::State &state, bool masked) {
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
    state.SetItemsProcessed(state.iterations());
}

void sdlBlit(benchmark::State &state, bool keyed, Uint32 format) {
    int size = static_cast<int>(state.range(0));
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, SDL_BITSPERPIXEL(format), format);
    SDL_Surface *source = sdlSprite(size, format);
    if (keyed)
        SDL_SetColorKey(source, SDL_TRUE, 0);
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

void DrawBlock(benchmark::State &state) {
    draw(state, false);
}
BENCHMARK(DrawBlock)->Arg(1)->Arg(32)->Arg(128);

void SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_XRGB8888);
}
BENCHMARK(SdlBlit)->Arg(32)->Arg(128);

void Depth16DrawImage(benchmark::State &state) {
    draw(state, true);
}
BENCHMARK(Depth16DrawImage)->Arg(32)->Arg(128);

void Depth16SdlBlitKeyed(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_RGB565);
}
BENCHMARK(Depth16SdlBlitKeyed)->Arg(32)->Arg(128);

void Depth16DrawBlock(benchmark::State &state) {
    draw(state, false);
}
BENCHMARK(Depth16DrawBlock)->Arg(32)->Arg(128);

void Depth16SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_RGB565);
}
BENCHMARK(Depth16SdlBlit)->Arg(32)->Arg(128);

// Two circles whose boxes overlap by 18 x 18 pixels without touching: every overlap row is read.
void ImagesCollide64(benchmark::State &state) {
    const Commands &c = commands();
    int a = sprite(64), b = sprite(64);
    int hits = 0;
    for (auto _ : state)
        hits += c.imagesCollide(a, 0, 0, 0, b, 46, 46, 0);
    c.freeImage(a);
    c.freeImage(b);
    if (hits)
        state.SkipWithError("the circles collide");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ImagesCollide64);

void RotateImage64(benchmark::State &state) {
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
}
BENCHMARK(RotateImage64);

std::string pngPath;

void LoadImage1024Png(benchmark::State &state) {
    const Commands &c = commands();
    for (auto _ : state) {
        int image = c.loadImage(c.strConst(pngPath.c_str()));
        if (!image) {
            state.SkipWithError("the picture did not load");
            break;
        }
        c.freeImage(image);
    }
}
BENCHMARK(LoadImage1024Png);

// A 1024 x 1024 24-bit PNG of smooth gradients and some noise, as game backgrounds are.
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

// How many times as fast ours is as SDL's.
void printRatio(const RatioReporter &ratios, const char *what, const std::string &ours, const std::string &theirs) {
    if (double r = ratios.ratio(theirs, ours))
        std::printf("%s: %.2f times as fast as SDL_BlitSurface\n", what, r);
}

RatioReporter *reporter;

void run32() {
    const Commands &c = commands();
    c.graphics(640, 480, 0);
    c.setBuffer(c.backBuffer());
    benchmark::RunSpecifiedBenchmarks(reporter, "^(Draw|Sdl|Images|Rotate|Load)");
}

void run16() {
    const Commands &c = commands();
    c.graphics(640, 480, 16);
    c.setBuffer(c.backBuffer());
    benchmark::RunSpecifiedBenchmarks(reporter, "^Depth16");
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    pngPath = writePng();
    Runtime *runtime = &bench::startRuntime();
    RatioReporter ratios;
    reporter = &ratios;
    runtime->execute(run32, nullptr, false);
    // 16-bit buffers: a full-screen 640 x 480 x 16 mode.
    runtime->execute(run16, nullptr, true);
    std::printf("\n");
    printRatio(ratios, "DrawImage 32x32, 32 bits", "DrawImage/32", "SdlBlitKeyed/32");
    printRatio(ratios, "DrawImage 128x128, 32 bits", "DrawImage/128", "SdlBlitKeyed/128");
    printRatio(ratios, "DrawBlock 32x32, 32 bits", "DrawBlock/32", "SdlBlit/32");
    printRatio(ratios, "DrawBlock 128x128, 32 bits", "DrawBlock/128", "SdlBlit/128");
    printRatio(ratios, "DrawImage 32x32, 16 bits", "Depth16DrawImage/32", "Depth16SdlBlitKeyed/32");
    printRatio(ratios, "DrawImage 128x128, 16 bits", "Depth16DrawImage/128", "Depth16SdlBlitKeyed/128");
    printRatio(ratios, "DrawBlock 32x32, 16 bits", "Depth16DrawBlock/32", "Depth16SdlBlit/32");
    printRatio(ratios, "DrawBlock 128x128, 16 bits", "Depth16DrawBlock/128", "Depth16SdlBlit/128");
    auto collide = ratios.times.find("ImagesCollide64");
    if (collide != ratios.times.end() && collide->second > 0)
        std::printf("ImagesCollide 64x64: %.1f million tests per second\n", 1e3 / collide->second);
    runtime->shutdown();
    benchmark::Shutdown();
    if (!pngPath.empty()) {
        unlink(pngPath.c_str());
        rmdir(pngPath.substr(0, pngPath.rfind('/')).c_str());
    }
    return 0;
}
