// Display modes, presentation in the runtime window over SDL's window surface, the refresh timing
// and the repaint timer.
#include "display.h"

#include "../window/sdl_window.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace pf {
namespace {

constexpr DisplayMode CLASSIC_SIZES[] = {
    {640, 480, 0}, {800, 600, 0}, {1024, 768, 0}, {1152, 864, 0}, {1280, 960, 0}, {1280, 1024, 0}, {1600, 1200, 0},
};
constexpr int MAX_SIDE = 1 << 15;

Uint32 sdlFormat(const PixelFormat &f) {
    switch (f.bits) {
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    case 24:
        return SDL_PIXELFORMAT_BGR24; // 0xRRGGBB stored low byte first
    default:
        return SDL_PIXELFORMAT_RGB888;
    }
}

int64_t nowNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The display the runtime window is on (the first one when there is no window).
void displayTiming(int64_t &period, int &height) {
    SDL_Window *w = sdlWindow();
    int index = w ? std::max(0, SDL_GetWindowDisplayIndex(w)) : 0;
    SDL_DisplayMode mode{};
    int rate = 60;
    height = 480;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(index, &mode) == 0) {
        if (mode.refresh_rate > 0)
            rate = mode.refresh_rate;
        if (mode.h > 0)
            height = mode.h;
    }
    period = 1000000000LL / rate;
}

// The frame in the window's pixel format, when the two differ: converting first at the frame's own
// size lets the stretch run on one format, SDL's fast path.
SDL_Surface *converted = nullptr;

SDL_Surface *inFormat(SDL_Surface *frame, const SDL_Rect &from, Uint32 format) {
    if (!converted || converted->w != from.w || converted->h != from.h || converted->format->format != format) {
        SDL_FreeSurface(converted);
        converted = SDL_CreateRGBSurfaceWithFormat(0, from.w, from.h, 32, format);
        if (!converted)
            return nullptr;
    }
    SDL_Rect src = from;
    if (SDL_BlitSurface(frame, &src, converted, nullptr) != 0)
        return nullptr;
    return converted;
}

SDL_TimerID repaintTimer = 0;
bool (*repaintDue)() = nullptr;

Uint32 onRepaintTimer(Uint32 interval, void *) {
    if (repaintDue && repaintDue())
        requestRepaint();
    return interval;
}

} // namespace

std::vector<DisplayMode> displayModes() {
    std::vector<DisplayMode> modes;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0)
                continue;
            int bits = static_cast<int>(SDL_BITSPERPIXEL(m.format));
            if (bits == 16 || bits == 24 || bits == 32)
                modes.push_back({m.w, m.h, bits});
        }
    }
    size_t reported = modes.size();
    for (const DisplayMode &size : CLASSIC_SIZES) {
        for (int bits : {16, 24, 32}) {
            auto same = [&](const DisplayMode &m) { return m.width == size.width && m.height == size.height && m.bits == bits; };
            if (std::none_of(modes.begin(), modes.begin() + static_cast<ptrdiff_t>(reported), same))
                modes.push_back({size.width, size.height, bits});
        }
    }
    return modes;
}

bool canShowMode(int width, int height, int bits) {
    return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE && (bits == 16 || bits == 24 || bits == 32);
}

bool present(const PixelStore &frame, const PixelRect &from, bool letterbox) {
    SDL_Window *w = sdlWindow();
    if (!w || from.width() <= 0 || from.height() <= 0)
        return false;
    SDL_Surface *screen = SDL_GetWindowSurface(w);
    if (!screen)
        return false;
    SDL_Surface *source = SDL_CreateRGBSurfaceWithFormatFrom(frame.bits(), frame.width(), frame.height(), frame.format().bits,
                                                             frame.pitch(), sdlFormat(frame.format()));
    if (!source)
        return false;
    SDL_Rect src{from.left, from.top, from.width(), from.height()};
    SDL_Rect dst{0, 0, screen->w, screen->h};
    if (letterbox) {
        // The largest rectangle of the frame's aspect that fits, centred.
        int64_t byWidth = static_cast<int64_t>(screen->w) * src.h, byHeight = static_cast<int64_t>(screen->h) * src.w;
        if (byWidth <= byHeight) {
            dst.h = static_cast<int>(byWidth / src.w);
        } else {
            dst.w = static_cast<int>(byHeight / src.h);
        }
        dst.x = (screen->w - dst.w) / 2;
        dst.y = (screen->h - dst.h) / 2;
        if (dst.w != screen->w || dst.h != screen->h)
            SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    }
    bool shown;
    if (dst.w == src.w && dst.h == src.h) {
        shown = SDL_BlitSurface(source, &src, screen, &dst) == 0;
    } else if (source->format->format == screen->format->format) {
        shown = SDL_BlitScaled(source, &src, screen, &dst) == 0;
    } else {
        SDL_Surface *same = inFormat(source, src, screen->format->format);
        shown = same && SDL_BlitScaled(same, nullptr, screen, &dst) == 0;
    }
    SDL_FreeSurface(source);
    return shown && SDL_UpdateWindowSurface(w) == 0;
}

void waitVerticalBlank() {
    int64_t period;
    int height;
    displayTiming(period, height);
    int64_t now = nowNanoseconds();
    int64_t next = (now / period + 1) * period;
    timespec until{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int scanLine() {
    int64_t period;
    int height;
    displayTiming(period, height);
    // A frame is the visible lines and a blank of about 4 % more.
    int total = height + height / 25 + 1;
    int line = static_cast<int>((nowNanoseconds() % period) * total / period);
    return line < height ? line : 0;
}

int32_t totalVideoMemory() {
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(si.totalram) * si.mem_unit, INT32_MAX));
}

int32_t freeVideoMemory() {
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    uint64_t available = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
    return static_cast<int32_t>(std::min<uint64_t>(available, INT32_MAX));
}

void showPointer(bool shown) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void startRepaintTimer(int periodMs, bool (*due)()) {
    stopRepaintTimer();
    repaintDue = due;
    repaintTimer = SDL_AddTimer(static_cast<Uint32>(periodMs), onRepaintTimer, nullptr);
}

void stopRepaintTimer() {
    if (repaintTimer)
        SDL_RemoveTimer(repaintTimer);
    repaintTimer = 0;
}

} // namespace pf
