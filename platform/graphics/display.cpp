// Display modes, presentation in the runtime window over SDL's window surface, the refresh timing
// and the repaint timer.
#include "display.h"

#include "../window/sdl_window.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <ctime>

namespace pf {
namespace {

// Sizes offered at 16, 24 and 32 bits whatever the display reports, since full screen is shown
// scaled: small low-resolution sizes first, then the common desktop ones.
constexpr DisplayMode OFFERED_SIZES[] = {
    {320, 200, 0}, {320, 240, 0},  {400, 300, 0},  {512, 384, 0},  {640, 400, 0},   {640, 480, 0},
    {800, 600, 0}, {1024, 768, 0}, {1152, 864, 0}, {1280, 960, 0}, {1280, 1024, 0}, {1600, 1200, 0},
};
constexpr int MAX_SIDE = 1 << 15;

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

// A 16- or 24-bit frame is widened to 32-bit XRGB before it is shown, each channel's bits
// repeated into the low bits (so that the brightest 5-bit or 6-bit value shows as 255, as a
// display's converter shows it).
SDL_Surface *widened = nullptr;
uint32_t widen565[65536];

void fillWidenTable() {
    for (uint32_t v = 0; v < 65536; ++v) {
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        widen565[v] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
}

SDL_Surface *widen(const PixelStore &frame, const PixelRect &from) {
    if (!widened || widened->w != from.width() || widened->h != from.height()) {
        SDL_FreeSurface(widened);
        widened = SDL_CreateRGBSurfaceWithFormat(0, from.width(), from.height(), 32, SDL_PIXELFORMAT_RGB888);
        if (!widened)
            return nullptr;
    }
    if (frame.format().bits == 16 && widen565[0xFFFF] == 0)
        fillWidenTable();
    for (int y = 0; y < from.height(); ++y) {
        const uint8_t *src = frame.bits() + static_cast<ptrdiff_t>(from.top + y) * frame.pitch();
        uint32_t *dst = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(widened->pixels) + y * widened->pitch);
        if (frame.format().bits == 16) {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(src) + from.left;
            for (int x = 0; x < from.width(); ++x)
                dst[x] = widen565[p[x]];
        } else {
            const uint8_t *p = src + from.left * 3;
            for (int x = 0; x < from.width(); ++x, p += 3)
                dst[x] = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        }
    }
    return widened;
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
    auto add = [&](const DisplayMode &mode) {
        auto same = [&](const DisplayMode &m) {
            return m.width == mode.width && m.height == mode.height && m.bits == mode.bits;
        };
        if (std::none_of(modes.begin(), modes.end(), same))
            modes.push_back(mode);
    };
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0)
                continue;
            // The depth is the pixel's size in memory: the usual 4-byte XRGB desktop has 24 bits of
            // colour but is a 32-bit mode. Modes differing only in refresh rate are one mode.
            int bits = static_cast<int>(SDL_BYTESPERPIXEL(m.format)) * 8;
            if (bits == 16 || bits == 24 || bits == 32)
                add({m.w, m.h, bits});
        }
    }
    for (const DisplayMode &size : OFFERED_SIZES)
        for (int bits : {16, 24, 32})
            add({size.width, size.height, bits});
    return modes;
}

bool canShowMode(int width, int height, int bits) {
    return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE &&
           (bits == 16 || bits == 24 || bits == 32);
}

Status present(const PixelStore &frame, const PixelRect &from, bool letterbox) {
    if (from.width() <= 0 || from.height() <= 0)
        return Status::InvalidArgument;
    SDL_Window *w = sdlWindow();
    if (!w)
        return Status::Unavailable;
    SDL_Surface *screen = SDL_GetWindowSurface(w);
    if (!screen)
        return Status::Unavailable;
    SDL_Surface *source;
    SDL_Rect src{from.left, from.top, from.width(), from.height()};
    if (frame.format().bits == 32) {
        source = SDL_CreateRGBSurfaceWithFormatFrom(frame.bits(), frame.width(), frame.height(), 32, frame.pitch(),
                                                    SDL_PIXELFORMAT_RGB888);
    } else {
        source = widen(frame, from);
        src = {0, 0, from.width(), from.height()};
    }
    if (!source)
        return Status::OutOfMemory;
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
    bool shown = (dst.w == src.w && dst.h == src.h ? SDL_BlitSurface(source, &src, screen, &dst)
                                                   : SDL_BlitScaled(source, &src, screen, &dst)) == 0;
    if (source != widened)
        SDL_FreeSurface(source);
    return shown && SDL_UpdateWindowSurface(w) == 0 ? Status::Ok : Status::Failed;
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

int32_t availableVideoMemory() {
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
