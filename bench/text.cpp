// Text of 20 characters as programs draw it, inside a running program in a windowed 640 x 480
// mode of 32 bits, against SDL_ttf drawing the same text in the same face at the same size into
// a 640 x 480 surface of the same format. Both sides keep their glyphs: the runtime its glyph
// cache, the SDL side each character rendered solid once (TTF_RenderGlyph_Solid) before timing,
// so that each call blits 20 kept glyphs at their advances and allocates nothing. The ratio is
// printed only when both measure the text the same width. Built only where SDL_ttf is installed
// (bench/CMakeLists.txt).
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
    int (*stringWidth)(RtString *) = entry<int (*)(RtString *)>("%StringWidth$string");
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
// The width SDL_ttf gives TEXT; 0 where the face did not open.
int sdlTextWidth = 0;

void SdlTtfSolid20Characters(benchmark::State &state) {
    std::string file = defaultFaceFile();
    TTF_Font *font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), 14);
    if (!font) {
        state.SkipWithError("the face did not open");
        return;
    }
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_XRGB8888);
    const SDL_Color colour{200, 100, 50, 255};
    // The glyphs, each rendered once, with their advances.
    SDL_Surface *glyphs[128] = {};
    int advances[128] = {};
    for (const char *p = TEXT; *p; ++p) {
        auto ch = static_cast<unsigned char>(*p);
        if (!glyphs[ch]) {
            glyphs[ch] = TTF_RenderGlyph_Solid(font, ch, colour);
            TTF_GlyphMetrics(font, ch, nullptr, nullptr, nullptr, nullptr, &advances[ch]);
        }
    }
    int width = 0;
    TTF_SizeText(font, TEXT, &width, nullptr);
    sdlTextWidth = width;
    int64_t i = 0;
    for (auto _ : state) {
        int x = walkX(i), y = walkY(i);
        for (const char *p = TEXT; *p; ++p) {
            auto ch = static_cast<unsigned char>(*p);
            SDL_Rect at{x, y, 0, 0};
            SDL_BlitSurface(glyphs[ch], nullptr, target, &at);
            x += advances[ch];
        }
        ++i;
    }
    for (SDL_Surface *g : glyphs)
        SDL_FreeSurface(g);
    SDL_FreeSurface(target);
    TTF_CloseFont(font);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SdlTtfSolid20Characters);

RatioReporter *reporter;
int korvaTextWidth = 0; // StringWidth of TEXT in the default font

void runBenchmarks() {
    const Commands &c = commands();
    c.graphics(640, 480, 0);
    c.setBuffer(c.backBuffer());
    c.colour(200, 100, 50);
    korvaTextWidth = c.stringWidth(c.strConst(TEXT));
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
    if (korvaTextWidth != sdlTextWidth) {
        std::printf("\nThe texts differ: StringWidth %d pixels, SDL_ttf %d; no ratio\n", korvaTextWidth, sdlTextWidth);
    } else if (double r = ratios.ratio("SdlTtfSolid20Characters", "Text20Characters"))
        std::printf("\nText of 20 characters: %.2f times as fast as SDL_ttf's kept solid glyphs blitted\n", r);
    TTF_Quit();
    runtime->shutdown();
    benchmark::Shutdown();
    return 0;
}
