// The display as full-screen programs see it, and presentation of a frame in the runtime window.
//
// Today's desktops rarely switch physical display modes, so a full-screen program keeps the
// desktop's mode: its frame is scaled to the desktop-sized runtime window, keeping its aspect with
// black bars. Windowed, a frame is stretched over the whole client area.
#pragma once

#include "pixels.h"

#include <cstdint>
#include <vector>

namespace pf {

struct DisplayMode {
    int width, height, bits;
};

// The modes a full-screen program may choose from, each width, height and depth once: the
// display's own modes of 16, 24 or 32 bits per pixel (the size of a pixel in memory) in the order
// the system reports them, then the sizes games used (320x200, 320x240, 400x300, 512x384,
// 640x400) and the classic ones (640x480 up to 1600x1200) at 16, 24 and 32 bits where the system
// did not report them.
std::vector<DisplayMode> displayModes();
// Whether a full-screen frame of this size and depth can be shown (scaled as needed).
bool canShowMode(int width, int height, int bits);

// Shows rectangle `from` of `frame` in the runtime window: over the whole client area, or scaled
// to fit with black bars around it (`letterbox`). InvalidArgument for an empty rectangle,
// Unavailable without a window to show it in, OutOfMemory when the copy to show cannot be had,
// Failed when the window system could not show it.
Status present(const PixelStore &frame, const PixelRect &from, bool letterbox);

// The display's refresh timing: waits for the start of the next vertical blank; the scan line
// being drawn now (0 during the blank).
void waitVerticalBlank();
int scanLine();

// Frames live in system memory: its size and what is free of it, in bytes, at most 2^31 - 1.
int32_t totalVideoMemory();
int32_t availableVideoMemory();

// Shows or hides the pointer over the runtime window.
void showPointer(bool shown);

// A timer on its own thread that asks the runtime window for a repaint (without erasing) every
// `periodMs` milliseconds whenever `due()` says so. `due` must only read plain values.
void startRepaintTimer(int periodMs, bool (*due)());
void stopRepaintTimer();

} // namespace pf
