// The display of a full-screen program losing the foreground and getting it back, driven from
// inside a running program (headless: SDL's dummy driver).
#include "runtime/core/runtime.h"
#include "runtime/graphics/graphics.h"

#include "tests/unit/published.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> log;

// Bytes the program has allocated, in the heap and in blocks mapped of their own (pixel stores).
size_t allocatedBytes() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

uint32_t pixel(Surface *s, int x, int y) {
    s->lock();
    uint32_t rgb = s->getPixel(x, y);
    s->unlock();
    return rgb;
}

// The surfaces' pixels live in memory and are never lost: losing the display copies none of them
// (a 1024 x 768 mode and a 1024 x 1024 image would otherwise take 10 MB more while paused) and
// every pixel is there when the display comes back.
TEST(Display, LosingTheForegroundFullScreenCopiesNoSurface) {
    log.clear();
    publishedSymbols();
    runtimeGetRuntime()->execute(
        [] {
            cmd<void(int32_t, int32_t, int32_t)>("Graphics%width%height%depth=0")(1024, 768, 32);
            int32_t image =
                cmd<int32_t(int32_t, int32_t, int32_t)>("%CreateImage%width%height%frames=1")(1024, 1024, 1);
            cmd<void(int32_t)>("SetBuffer%buffer")(
                cmd<int32_t(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(image, 0));
            cmd<void(int32_t, int32_t, int32_t)>("Color%red%green%blue")(0, 0, 255);
            cmd<void(int32_t, int32_t, int32_t, int32_t, int32_t)>("Rect%x%y%width%height%solid=1")(0, 0, 10, 10, 1);
            Surface *frame = drawing.currentBuffer;
            cmd<void(int32_t)>("SetBuffer%buffer")(cmd<int32_t()>("%BackBuffer")());
            cmd<void(int32_t, int32_t, int32_t)>("Color%red%green%blue")(0, 255, 0);
            cmd<void(int32_t, int32_t, int32_t, int32_t, int32_t)>("Rect%x%y%width%height%solid=1")(0, 0, 10, 10, 1);

            size_t before = allocatedBytes();
            sendMessage(KvMessage{KV_WM_KILLFOCUS, 0, 0});
            size_t paused = allocatedBytes();
            log.push_back(std::string("paused ") + (rt.paused ? "yes" : "no") + ", mode " +
                          (display.displayModeSet ? "set" : "given back"));
            log.push_back(std::string("copied ") + (paused > before + (1 << 20) ? "yes" : "no"));
            sendMessage(KvMessage{KV_WM_ACTIVATE, 1, 0});
            log.push_back(std::string("paused ") + (rt.paused ? "yes" : "no") + ", mode " +
                          (display.displayModeSet ? "set" : "given back"));
            log.push_back("pixels " + std::to_string(pixel(frame, 5, 5)) + " " +
                          std::to_string(pixel(display.backBuffer, 5, 5)));
        },
        nullptr, true);
    std::vector<std::string> expected{"paused yes, mode given back", "copied no", "paused no, mode set",
                                      "pixels 255 65280"};
    EXPECT_EQ(log, expected);
}

} // namespace
