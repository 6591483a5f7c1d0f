// The image benchmarks of both builds: DrawImage (masked) and DrawBlock (solid) of 32 x 32 and
// 128 x 128 frames into a 640 x 480 buffer of 32 and of 16 bits (and DrawImage into one of 24),
// called through the commands' published entries as compiled code calls them (validation, handle
// and origin, viewport clip, copy, collision mask kept), against SDL_BlitSurface of the same
// sprites with and without a colour key (and keyed from SDL's run-length encoded source, its
// fastest sprite path); ImagesCollide of two 64 x 64 frames; RotateImage of a 64 x 64 image;
// LoadImage of a 1024 x 1024 PNG.
//
// Included once, by the source with the build's main():
//   bench/images.cpp                 i386, the benchmarks run inside a program of the runtime;
//   bench/native/images_native.cpp   x86-64, the image units over stand-ins for the core.
// That source defines the few things the builds do differently (the functions declared under
// "Supplied by the build" below) and registers the benchmarks only it has.
#pragma once

#include "bench/support/ratio_reporter.h"

#include <FreeImage.h>
#include <SDL.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

struct RtString;

namespace imagebench {

// ---- Supplied by the build ----

// The published entry of a command, by its signature.
void *commandEntry(const char *signature);
// Fills frame 0 of a new size x size image with the sprite's circle (colour 200, 100, 50 on the
// mask colour, black).
void paintCircle(int image, int size);
// Makes a 640 x 480 buffer of `bits` bits a pixel the current one, for one benchmark of the
// commands, until closeBuffer. (Inside a program the mode's back buffer already is.)
void openBuffer(int bits);
void closeBuffer();
// A string argument holding `text`, as compiled code passes one.
RtString *stringArgument(const std::string &text);
// Whether DrawBlock also runs on a 1 x 1 frame: what a call costs besides its copy.
extern const bool drawBlockOfOnePixel;
// Clears the current buffer to black; the colour (0xRRGGBB) of its pixel (x, y).
void clearBuffer();
uint32_t bufferPixel(int x, int y);

// ---- Shared ----

template <typename F>
F entry(const char *signature) {
    return reinterpret_cast<F>(commandEntry(signature));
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

// Looked up on first use, once the build has its entries.
const Commands &commands() {
    static Commands c;
    return c;
}

// Whether pixel (x, y) of a size x size sprite lies in its circle.
bool inCircle(int x, int y, int size) {
    float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
    return dx * dx + dy * dy < size * size / 4.0f;
}

// A sprite: a filled circle on the mask colour (black), as games draw them.
int sprite(int size) {
    int image = commands().createImage(size, size, 1);
    paintCircle(image, size);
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
            else if (s->format->BytesPerPixel == 3)
                std::memcpy(p, &v, 3);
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

// What the first DRAWN_CHECKED draws of a benchmark left in its 640 x 480 target, drawn on black
// before the timing: a drawing that put nothing or something else where SDL puts its sprites
// makes no ratio (printRatio). Channels are compared in their top 5 bits, which every depth keeps.
constexpr int DRAWN_CHECKED = 300;
std::map<std::string, uint64_t> drawn; // by benchmark name

uint64_t drawingHash(uint32_t (*pixel)(int x, int y, const void *target), const void *target) {
    uint64_t h = 1469598103934665603u;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            h = (h ^ (pixel(x, y, target) & 0xF8F8F8)) * 1099511628211u;
        }
    return h;
}

std::string depthPrefix(int bits) {
    return bits == 16 ? "Depth16" : bits == 24 ? "Depth24" : "";
}

void draw(benchmark::State &state, bool masked, int bits = 32) {
    openBuffer(bits);
    const Commands &c = commands();
    int size = static_cast<int>(state.range(0));
    int image = sprite(size);
    auto command = masked ? c.drawImage : c.drawBlock;
    clearBuffer();
    for (int64_t i = 0; i < DRAWN_CHECKED; ++i)
        command(image, walkX(i), walkY(i), 0);
    drawn[depthPrefix(bits) + (masked ? "DrawImage/" : "DrawBlock/") + std::to_string(size)] =
        drawingHash([](int x, int y, const void *) { return bufferPixel(x, y); }, nullptr);
    int64_t i = 0;
    for (auto _ : state) {
        command(image, walkX(i), walkY(i), 0);
        ++i;
    }
    c.freeImage(image);
    closeBuffer();
    state.SetItemsProcessed(state.iterations());
}

// `rle`: SDL's keyed blit from a run-length encoded source, which it makes on the first blit.
void sdlBlit(benchmark::State &state, bool keyed, Uint32 format, bool rle = false) {
    int size = static_cast<int>(state.range(0));
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, SDL_BITSPERPIXEL(format), format);
    SDL_Surface *source = sdlSprite(size, format);
    if (keyed)
        SDL_SetColorKey(source, SDL_TRUE, 0);
    if (rle)
        SDL_SetSurfaceRLE(source, 1);
    SDL_FillRect(target, nullptr, 0);
    for (int64_t i = 0; i < DRAWN_CHECKED; ++i) {
        SDL_Rect at{walkX(i), walkY(i), size, size};
        SDL_BlitSurface(source, nullptr, target, &at);
    }
    std::string name = SDL_BITSPERPIXEL(format) == 16 ? "Depth16" : SDL_BITSPERPIXEL(format) == 24 ? "Depth24" : "";
    name += keyed ? (rle ? "SdlBlitKeyedRle/" : "SdlBlitKeyed/") : "SdlBlit/";
    drawn[name + std::to_string(size)] = drawingHash(
        [](int x, int y, const void *t) {
            auto *s = static_cast<const SDL_Surface *>(t);
            const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            Uint32 v = 0;
            std::memcpy(&v, p, s->format->BytesPerPixel);
            Uint8 r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            return static_cast<uint32_t>(r << 16 | g << 8 | b);
        },
        target);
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

// SDL's keyed blit from a run-length encoded source, which it makes on the first blit: SDL's
// fastest sprite path.
void SdlBlitKeyedRle(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_XRGB8888, true);
}
BENCHMARK(SdlBlitKeyedRle)->Arg(32)->Arg(128);

void DrawBlock(benchmark::State &state) {
    draw(state, false);
}
void drawBlockSizes(benchmark::internal::Benchmark *b) {
    if (drawBlockOfOnePixel)
        b->Arg(1);
    b->Arg(32)->Arg(128);
}
BENCHMARK(DrawBlock)->Apply(drawBlockSizes);

void SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_XRGB8888);
}
BENCHMARK(SdlBlit)->Arg(32)->Arg(128);

void Depth16DrawImage(benchmark::State &state) {
    draw(state, true, 16);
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
    draw(state, false, 16);
}
BENCHMARK(Depth16DrawBlock)->Arg(32)->Arg(128);

void Depth16SdlBlit(benchmark::State &state) {
    sdlBlit(state, false, SDL_PIXELFORMAT_RGB565);
}
BENCHMARK(Depth16SdlBlit)->Arg(32)->Arg(128);

void Depth24DrawImage(benchmark::State &state) {
    draw(state, true, 24);
}
BENCHMARK(Depth24DrawImage)->Arg(32)->Arg(128);

void Depth24SdlBlitKeyed(benchmark::State &state) {
    sdlBlit(state, true, SDL_PIXELFORMAT_RGB24);
}
BENCHMARK(Depth24SdlBlitKeyed)->Arg(32)->Arg(128);

// ImagesCollide of image(0) at (0, 0) and image(1) at (x, y), two images that must not touch.
void collide(benchmark::State &state, int (*image)(int which), int x, int y, const char *touching) {
    openBuffer(32);
    const Commands &c = commands();
    int a = image(0), b = image(1);
    int hits = 0;
    for (auto _ : state)
        hits += c.imagesCollide(a, 0, 0, 0, b, x, y, 0);
    c.freeImage(a);
    c.freeImage(b);
    closeBuffer();
    if (hits)
        state.SkipWithError(touching);
    state.SetItemsProcessed(state.iterations());
}

// Two circles whose boxes overlap by 18 x 18 pixels without touching: every overlap row is read.
void ImagesCollide64(benchmark::State &state) {
    collide(state, [](int) { return sprite(64); }, 46, 46, "the circles collide");
}
BENCHMARK(ImagesCollide64);

void RotateImage64(benchmark::State &state) {
    openBuffer(32);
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
    closeBuffer();
}
BENCHMARK(RotateImage64);

// The picture LoadImage1024Png loads: set by writePng before the benchmarks run.
std::string pngPath;

void LoadImage1024Png(benchmark::State &state) {
    openBuffer(32);
    const Commands &c = commands();
    for (auto _ : state) {
        int image = c.loadImage(stringArgument(pngPath));
        if (!image) {
            state.SkipWithError("the picture did not load");
            break;
        }
        c.freeImage(image);
    }
    closeBuffer();
}
BENCHMARK(LoadImage1024Png);

// Writes a 1024 x 1024 24-bit PNG of smooth gradients and some noise, as game backgrounds are,
// into a directory of its own, and sets pngPath to it.
void writePng() {
    char dir[] = "/tmp/korva-bench-XXXXXX";
    if (!mkdtemp(dir))
        return;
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
    pngPath = path;
}

void removePng() {
    if (pngPath.empty())
        return;
    unlink(pngPath.c_str());
    rmdir(pngPath.substr(0, pngPath.rfind('/')).c_str());
}

// How many times as fast ours is as SDL's.
void printRatio(const RatioReporter &ratios, const char *what, const std::string &ours, const std::string &theirs) {
    auto a = drawn.find(ours), b = drawn.find(theirs);
    if (a != drawn.end() && b != drawn.end() && a->second != b->second) {
        std::printf("%s: %s drew other pixels than %s: no ratio\n", what, ours.c_str(), theirs.c_str());
        return;
    }
    if (double r = ratios.ratio(theirs, ours))
        std::printf("%s: %.2f times as fast as SDL_BlitSurface\n", what, r);
}

void printRate(const RatioReporter &ratios, const char *what, const std::string &name) {
    auto at = ratios.times.find(name);
    if (at != ratios.times.end() && at->second > 0)
        std::printf("%s: %.1f million tests per second\n", what, 1e3 / at->second);
}

// The figures after the table. A line whose benchmarks the build does not have (or that the
// filter left out) prints nothing.
void printSummary(const RatioReporter &ratios) {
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
    printRatio(ratios, "DrawImage 32x32, 24 bits", "Depth24DrawImage/32", "Depth24SdlBlitKeyed/32");
    printRatio(ratios, "DrawImage 128x128, 24 bits", "Depth24DrawImage/128", "Depth24SdlBlitKeyed/128");
    printRate(ratios, "ImagesCollide 64x64", "ImagesCollide64");
    printRate(ratios, "ImagesCollide 64x64, 64 rows of two words", "ImagesCollide64Stripes");
}

} // namespace imagebench
