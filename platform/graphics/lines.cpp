// Clipped Bresenham lines.
#include "lines.h"

#include "pixel_writes.h"

#include <algorithm>
#include <cstddef>

namespace pf {
namespace {

// Lines are drawn one step along the major axis at a time; step i moves the minor coordinate by
// k(i) = round(i * minor / major), halves rounding away from the start. The clipped range of steps
// is found from this closed form, so a clipped line has exactly the pixels the whole line would
// have inside the clip.
struct LineSteps {
    uint64_t major, minor; // lengths along the two axes, major >= minor, major > 0

    // k(i) = floor((2 i minor + major) / (2 major)), without overflow for lengths below 2^32.
    uint64_t offset(uint64_t i) const {
        uint64_t product = i * minor;
        uint64_t q = product / major, r = product % major;
        return q + (2 * r >= major ? 1 : 0);
    }
    // The first step in [0, n) whose offset is at least `k` (n if none).
    uint64_t firstReaching(uint64_t k, uint64_t n) const {
        uint64_t lo = 0, hi = n;
        while (lo < hi) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (offset(mid) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
};

// The offsets [kLow, kHigh] (distances from `start` in direction `dir`) that land in [low, high);
// false when none is ahead of the start.
bool offsetsInside(int64_t start, int dir, int64_t low, int64_t high, uint64_t &kLow, uint64_t &kHigh) {
    int64_t a = dir > 0 ? low - start : start - (high - 1);
    int64_t b = dir > 0 ? high - 1 - start : start - low;
    if (b < 0 || a > b)
        return false;
    kLow = static_cast<uint64_t>(std::max<int64_t>(a, 0));
    kHigh = static_cast<uint64_t>(b);
    return true;
}

} // namespace

void drawLine(PixelStore &store, int x1, int y1, int x2, int y2, const PixelRect &clip, uint32_t value) {
    const PixelRect area = insideStore(store, clip);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    const uint64_t adx = static_cast<uint64_t>(dx < 0 ? -dx : dx), ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const LineSteps steps{xMajor ? adx : ady, xMajor ? ady : adx};
    const uint64_t n = steps.major; // the end point is not drawn
    if (n == 0)
        return;

    // Steps whose major coordinate is inside: it moves by one each step.
    const int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    const int majorDir = xMajor ? sx : sy, minorDir = xMajor ? sy : sx;
    uint64_t kLow, kHigh;
    if (!offsetsInside(majorStart, majorDir, xMajor ? area.left : area.top, xMajor ? area.right : area.bottom, kLow,
                       kHigh))
        return;
    uint64_t first = kLow, last = std::min(kHigh + 1, n);
    // ...and whose minor coordinate is inside: its offset never decreases along the line.
    if (!offsetsInside(minorStart, minorDir, xMajor ? area.top : area.left, xMajor ? area.bottom : area.right, kLow,
                       kHigh))
        return;
    first = std::max(first, steps.firstReaching(kLow, n));
    last = std::min(last, steps.firstReaching(kHigh + 1, n));
    if (first >= last)
        return;

    // Walk the clipped steps incrementally: `rem` is (2 i minor + major) mod (2 major), and the
    // minor coordinate moves whenever it wraps.
    const int bytes = store.format().bits / 8;
    const uint64_t twoMajor = 2 * steps.major, twoMinor = 2 * steps.minor;
    const uint64_t k = steps.offset(first);
    uint64_t rem = (2 * ((first * steps.minor) % steps.major) + steps.major) % twoMajor;
    const int64_t x = x1 + sx * static_cast<int64_t>(xMajor ? first : k);
    const int64_t y = y1 + sy * static_cast<int64_t>(xMajor ? k : first);
    const ptrdiff_t xStep = sx * bytes, yStep = sy * static_cast<ptrdiff_t>(store.pitch());
    const ptrdiff_t majorStep = xMajor ? xStep : yStep, minorStep = xMajor ? yStep : xStep;
    uint8_t *const bits = store.bits();
    ptrdiff_t at = static_cast<ptrdiff_t>(y) * store.pitch() + static_cast<ptrdiff_t>(x) * bytes;
    auto walk = [&](auto put) {
        for (uint64_t i = first; i < last; ++i) {
            put(bits + at);
            at += majorStep;
            rem += twoMinor;
            if (rem >= twoMajor) {
                rem -= twoMajor;
                at += minorStep;
            }
        }
    };
    switch (bytes) {
    case 4:
        walk([value](uint8_t *q) { storePixel<4>(q, value); });
        break;
    case 2:
        walk([value](uint8_t *q) { storePixel<2>(q, value); });
        break;
    case 3:
        walk([value](uint8_t *q) { storePixel<3>(q, value); });
        break;
    }
}

} // namespace pf
