// Collision tests: three on bounding boxes and two that compare the frames' collision masks (one
// bit per pixel, 32 pixels a word, the leftmost pixel in the top bit) a word at a time. They use
// the program's coordinates: the handle is subtracted; origin and viewport play no part.
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"

#include <algorithm>

namespace {

// Bits of pixel n of a word and every pixel right of it; of pixel n and every pixel left of it.
constexpr uint32_t leftEdge(int n) {
    return 0xFFFFFFFFu >> n;
}
constexpr uint32_t rightEdge(int n) {
    return 0xFFFFFFFFu << (31 - n);
}

// The word loop of ImagesCollide over `rows` rows: a points at A's word o of the first overlap
// row, b at B's word 0 of it. B's word k shifted right by s lines up with A's word k (counted
// from o), and its low s bits, shifted up by 32 - s, belong to A's word k + 1; the last of the
// n + 1 words is masked with `edge`, and B's word n counts as 0 when B's rows are not that long.
// The cases are split so that the loop for each does only its own work: words that line up
// (s = 0) need no carry, and an overlap within one word of A (n = 0) has no inner loop.
bool masksMeet(const uint32_t *a, int32_t wa, const uint32_t *b, int32_t wb, int32_t rows, int32_t s, int32_t n,
               uint32_t edge) {
    const bool lastInB = n < wb;
    if (n == 0) {
        for (int32_t y = 0; y < rows; ++y, a += wa, b += wb)
            if (edge & (b[0] >> s) & a[0])
                return true;
        return false;
    }
    if (s == 0) {
        for (int32_t y = 0; y < rows; ++y, a += wa, b += wb) {
            for (int32_t k = 0; k < n; ++k)
                if (b[k] & a[k])
                    return true;
            if (lastInB && (edge & b[n] & a[n]))
                return true;
        }
        return false;
    }
    const int32_t up = 32 - s;
    for (int32_t y = 0; y < rows; ++y, a += wa, b += wb) {
        uint32_t carry = 0;
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t v = b[k];
            if ((carry | (v >> s)) & a[k])
                return true;
            carry = v << up;
        }
        const uint32_t v = lastInB ? b[n] : 0;
        if (edge & (carry | (v >> s)) & a[n])
            return true;
    }
    return false;
}

// The frame's collision mask, built whole the first time it is needed.
const uint32_t *maskOf(Surface *s) {
    return s->maskBits ? s->maskBits : s->updateMask(s->rect);
}

int32_t rectsOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2) {
    return x2 < x1 + w1 && x1 < x2 + w2 && y2 < y1 + h1 && y1 < y2 + h2 ? 1 : 0;
}

int32_t imagesOverlap(int32_t image1, int32_t x1, int32_t y1, int32_t image2, int32_t x2, int32_t y2) {
    Image *a = validImageWithFrames(image1);
    Image *b = validImageWithFrames(image2);
    const int32_t l1 = x1 - a->handleX, t1 = y1 - a->handleY, l2 = x2 - b->handleX, t2 = y2 - b->handleY;
    if (l2 >= l1 + a->width || l1 >= l2 + b->width)
        return 0;
    return t2 < t1 + a->height && t1 < t2 + b->height ? 1 : 0;
}

int32_t imageRectOverlap(int32_t handle, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    Image *image = validImageWithFrames(handle);
    const int32_t l = x - image->handleX, t = y - image->handleY;
    return rx < l + image->width && l < rx + rw && ry < t + image->height && t < ry + rh ? 1 : 0;
}

int32_t imagesCollide(int32_t image1, int32_t x1, int32_t y1, int32_t frame1, int32_t image2, int32_t x2, int32_t y2,
                      int32_t frame2) {
    Image *i1 = validImage(image1);
    Surface *f1 = validFrame(i1, frame1);
    Image *i2 = validImage(image2);
    Surface *f2 = validFrame(i2, frame2);
    const int32_t l1 = x1 - i1->handleX, t1 = y1 - i1->handleY, l2 = x2 - i2->handleX, t2 = y2 - i2->handleY;
    if (l2 >= l1 + i1->width || l1 >= l2 + i2->width)
        return 0;
    if (t2 >= t1 + i1->height || t1 >= t2 + i2->height)
        return 0;
    // A starts further left (image1 when the left edges are equal).
    const bool swap = l2 < l1;
    Image *ia = swap ? i2 : i1, *ib = swap ? i1 : i2;
    Surface *fa = swap ? f2 : f1, *fb = swap ? f1 : f2;
    const int32_t la = swap ? l2 : l1, ta = swap ? t2 : t1, lb = swap ? l1 : l2, tb = swap ? t1 : t2;
    const int32_t right = std::min(la + ia->width, lb + ib->width);
    const int32_t top = std::max(ta, tb), bottom = std::min(ta + ia->height, tb + ib->height);
    const uint32_t *maskA = maskOf(fa);
    const uint32_t *maskB = maskOf(fb);
    const int32_t wa = fa->maskPitch, wb = fb->maskPitch;
    // B's column 0 falls in A's word o at bit position s from the top.
    const int32_t d = lb - la, s = d % 32, o = d / 32;
    const int32_t last = (right - la - 1) / 32, n = last - o;
    const uint32_t edge = rightEdge((right - la - 1) % 32);
    const uint32_t *a = maskA + static_cast<ptrdiff_t>(top - ta) * wa + o;
    const uint32_t *b = maskB + static_cast<ptrdiff_t>(top - tb) * wb;
    return masksMeet(a, wa, b, wb, bottom - top, s, n, edge) ? 1 : 0;
}

int32_t imageRectCollide(int32_t handle, int32_t x, int32_t y, int32_t frame, int32_t rx, int32_t ry, int32_t rw,
                         int32_t rh) {
    Image *image = validImage(handle);
    Surface *f = validFrame(image, frame);
    if (rw < 1 || rh < 1)
        return 0;
    const int32_t l = x - image->handleX, t = y - image->handleY, r = l + image->width, b = t + image->height;
    if (rx >= r || l >= rx + rw || ry >= b || t >= ry + rh)
        return 0;
    const int32_t ix0 = std::max(rx, l), ix1 = std::min(r, rx + rw);
    const int32_t iy0 = std::max(t, ry), iy1 = std::min(b, ry + rh);
    const uint32_t *mask = maskOf(f);
    const int32_t c0 = ix0 - l, c1 = ix1 - l - 1;
    const int32_t first = c0 / 32, n = c1 / 32 - first;
    uint32_t left = leftEdge(c0 % 32);
    const uint32_t rightMask = rightEdge(c1 % 32);
    if (n == 0)
        left &= rightMask;
    for (int32_t y = iy0; y < iy1; ++y) {
        const uint32_t *row = mask + static_cast<ptrdiff_t>(y - t) * f->maskPitch + first;
        if (row[0] & left)
            return 1;
        for (int32_t k = 1; k < n; ++k)
            if (row[k])
                return 1;
        if (n > 0 && (row[n] & rightMask))
            return 1;
    }
    return 0;
}

void registerCommands() {
    KV_REGISTER("%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2", rectsOverlap);
    KV_REGISTER("%ImagesOverlap%image1%x1%y1%image2%x2%y2", imagesOverlap);
    KV_REGISTER("%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height", imageRectOverlap);
    KV_REGISTER("%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2", imagesCollide);
    KV_REGISTER("%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height", imageRectCollide);
}

} // namespace

extern const Module collisionsModule = {.name = "collisions", .registerCommands = registerCommands};
