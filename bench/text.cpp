// Text of 20 characters as programs draw it, inside a running program in a windowed 640 x 480
// mode of 32 bits, against SDL_ttf drawing the same text in the same face at the same size: the
// text rendered solid into a new surface (TTF_RenderText_Solid) and that surface blitted into a
// 640 x 480 surface of the same format, as an SDL program puts text on the screen. Built only
// where SDL_ttf is installed (bench/CMakeLists.txt).
#include "bench/support/inside_program.h"
#include "bench/support/ratio_reporter.h"

#include <korva/runtime.h>

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

struct RtString;

using bench::entry;

const char *const TEXT = "Score 0001234 Lives3";

struct Commands {
    void (*graphics)(int, int, int) = entry<void (*)(int, int, int)>("Graphics%width%height%depth=0");
    int (*backBuffer)() = entry<int (*)()>("%BackBuffer");
    void (*setBuffer)(int) = entry<void (*)(int)>("SetBuffer%buffer");
    void (*colour)(int, int, int) = entry<void (*)(int, int, int)>("Color%red%green%blue");
    void (*text)(int, int, RtString *, int,
                 int) = entry<void (*)(int, int, RtString *, int, int)>("Text%x%y$text%centre_x=0%centre_y=0");
    RtString *(*strConst)(const char *) = entry<RtString *(*)(const char *)>("_kvStrConst");
};

const Commands &commands() {
    static Commands c;
    return c;
}

// The file of the runtime's default face ("courier": Liberation Mono), as fontconfig finds it.
std::string defaultFaceFile() {
    std::string path;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Liberation Mono"));
    if (!pattern)
        return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern *match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8 *file;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char *>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

// Positions that walk over the buffer, as a score moving with a sprite does.
int walkX(int64_t i) {
    return static_cast<int>((i * 37) % 440);
}
int walkY(int64_t i) {
    return static_cast<int>((i * 23) % 460);
}

void Text20Characters(benchmark::State &state) {
    const Commands &c = commands();
    int64_t i = 0;
    for (auto _ : state) {
        c.text(walkX(i), walkY(i), c.strConst(TEXT), 0, 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Text20Characters);

// The runtime's default font is 16 pixels from the top of the cell to the bottom, which for
// Liberation Mono is an em of 14 pixels: SDL_ttf's size 14 at its 72 dots an inch.
void SdlTtfSolid20Characters(benchmark::State &state) {
    std::string file = defaultFaceFile();
    TTF_Font *font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), 14);
    if (!font) {
        state.SkipWithError("the face did not open");
        return;
    }
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_XRGB8888);
    const SDL_Color colour{200, 100, 50, 255};
    int64_t i = 0;
    for (auto _ : state) {
        SDL_Surface *text = TTF_RenderText_Solid(font, TEXT, colour);
        SDL_Rect at{walkX(i), walkY(i), 0, 0};
        SDL_BlitSurface(text, nullptr, target, &at);
        SDL_FreeSurface(text);
        ++i;
    }
    SDL_FreeSurface(target);
    TTF_CloseFont(font);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SdlTtfSolid20Characters);

RatioReporter *reporter;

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
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "SDL_ttf: %s\n", TTF_GetError());
        return 1;
    }
    RatioReporter ratios;
    reporter = &ratios;
    runtime->execute(runBenchmarks, nullptr, false);
    if (double r = ratios.ratio("SdlTtfSolid20Characters", "Text20Characters"))
        std::printf("\nText of 20 characters: %.2f times as fast as SDL_ttf's solid text and its blit\n", r);
    TTF_Quit();
    runtime->shutdown();
    benchmark::Shutdown();
    return 0;
}
