// The graphics device: opened last when the window is created and closed first when it is
// destroyed (the module list puts it there, after the text and images it starts on); the list of
// display modes a program may ask for, and the display's capabilities.
#include "runtime/graphics/graphics.h"

#include "runtime/core/symbols.h"

#include "platform/graphics/display.h"

#include <vector>

namespace {

struct Mode {
    int32_t width, height, depth;
};

// Element 0 is {0, 0, 0}, so that modes are numbered from 1.
std::vector<Mode> modes;

// Capability bits: hardware blits (1), colour fills (2), colour-keyed blits (4), surfaces wider
// than the display (8), non-local video memory (16). The pixel stores do the first three.
constexpr int32_t OFFERED_CAPS = 1 | 2 | 4;
constexpr int32_t DEFAULT_WANTED_CAPS = 7;

int32_t gfxCaps = 0;
int32_t wantedCaps = DEFAULT_WANTED_CAPS;

bool deviceOpen() {
    modes.assign(1, Mode{0, 0, 0});
    for (const pf::DisplayMode &m : pf::displayModes())
        modes.push_back({m.width, m.height, m.bits});
    wantedCaps = DEFAULT_WANTED_CAPS;
    return true;
}

// Leaves graphics mode while every other area is still open; the images and the text close after
// it, in the list's order.
void deviceClose() {
    endGraphicsMode();
    modes.clear();
}

const Mode *modeNumber(int32_t mode) {
    return mode > 0 && mode < static_cast<int32_t>(modes.size()) ? &modes[static_cast<size_t>(mode)] : nullptr;
}

int32_t gfxModeExists(int32_t width, int32_t height, int32_t depth) {
    return findGfxMode(width, height, depth) != 0;
}

int32_t countGfxModes() {
    return modes.empty() ? 0 : static_cast<int32_t>(modes.size()) - 1;
}

int32_t gfxModeWidth(int32_t mode) {
    const Mode *m = modeNumber(mode);
    return m ? m->width : 0;
}

int32_t gfxModeHeight(int32_t mode) {
    const Mode *m = modeNumber(mode);
    return m ? m->height : 0;
}

int32_t gfxModeDepth(int32_t mode) {
    const Mode *m = modeNumber(mode);
    return m ? m->depth : 0;
}

int32_t availVidMem() {
    return pf::availableVideoMemory();
}

int32_t totalVidMem() {
    return pf::totalVideoMemory();
}

int32_t gfxCapsCommand() {
    graphicsModeCheck();
    return gfxCaps;
}

void wantGfxCaps(int32_t caps) {
    textModeCheck();
    wantedCaps = caps;
}

void registerCommands() {
    KV_REGISTER("%FindGfxMode%width%height%depth", findGfxMode);
    KV_REGISTER("%GfxModeExists%width%height%depth", gfxModeExists);
    KV_REGISTER("%CountGfxModes", countGfxModes);
    KV_REGISTER("%GfxModeWidth%mode", gfxModeWidth);
    KV_REGISTER("%GfxModeHeight%mode", gfxModeHeight);
    KV_REGISTER("%GfxModeDepth%mode", gfxModeDepth);
    KV_REGISTER("%AvailVidMem", availVidMem);
    KV_REGISTER("%TotalVidMem", totalVidMem);
    KV_REGISTER("%GfxCaps", gfxCapsCommand);
    KV_REGISTER("WantGfxCaps%caps", wantGfxCaps);
}

} // namespace

int32_t findGfxMode(int32_t width, int32_t height, int32_t depth) {
    for (size_t n = 1; n < modes.size(); ++n)
        if (modes[n].width == width && modes[n].height == height && modes[n].depth == depth)
            return static_cast<int32_t>(n);
    return 0;
}

bool readCaps() {
    gfxCaps = OFFERED_CAPS;
    return (gfxCaps & wantedCaps) == wantedCaps;
}

extern const Module graphicsDeviceModule = {
    .name = "graphics device",
    .registerCommands = registerCommands,
    .open = deviceOpen,
    .close = deviceClose,
};
