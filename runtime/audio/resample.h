// Rate conversion of sample frames by linear interpolation, giving every frame exactly what
// single-precision arithmetic gives, without doing every operation in floating point.
//
// The reference, m output frames from d source frames, each operation rounded to single precision:
// the step is e = d / m and the source position p starts at e × 0.5 and grows by e per output
// frame; output frame i takes k = floor(p) and f = p - k, and each channel is the integer part
// (toward zero) of a + f × (b - a), where a and b are that channel's samples in frames k and k + 1
// (frame k again when k is the last frame; a k past the last frame is held there).
//
// Here positions are integers in units of 2^-Q, the last binary place of the first position: every
// later position is a multiple of it, and p + e rounds to 24 significant bits, which integer
// arithmetic does exactly. Between two powers of two the rounding of p + e is the same at every
// step, so positions advance in runs of one constant step. Where f has at most 7 binary places (p
// of 2^16 and more, or a step with few binary places such as 1/2 or 1/4) a + f × (b - a) is exact
// in single precision and is worked out in integers; the other frames go through the floating-point
// formula itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace wave {

// The interpolation formula in single precision (the SSE unit rounds each operation; the x87 unit
// would depend on its precision setting).
__attribute__((target("sse2,fpmath=sse"))) inline int32_t interpolate(int32_t a, int32_t b, float f) {
    float fa = static_cast<float>(a), fb = static_cast<float>(b);
    return static_cast<int32_t>(fa + f * (fb - fa));
}

namespace resampling {

// Fraction bits up to which the formula is exact in integers: with |a| <= 32768 and
// |b - a| <= 65535, a × 2^q + F × (b - a) stays below 2^24 in magnitude.
constexpr int EXACT_BITS = 7;

// The formula for f = F / 2^q with q <= EXACT_BITS, cut toward zero.
inline int32_t interpolateExact(int32_t a, int32_t b, uint32_t F, int q) {
    int32_t v = a * (1 << q) + static_cast<int32_t>(F) * (b - a);
    return (v + ((v >> 31) & ((1 << q) - 1))) >> q;
}

inline int bitLength(uint64_t v) {
    return 64 - __builtin_clzll(v);
}

// v rounded to 24 significant bits, halfway cases to even.
inline uint64_t round24(uint64_t v) {
    int bits = bitLength(v);
    if (bits <= 24)
        return v;
    int shift = bits - 24;
    uint64_t kept = v >> shift, rest = v & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;
    return kept << shift;
}

// The step from position P when sums round to multiples of g: the same for every position on that
// grid (halfway cases need P's parity, which the step then keeps). False for a position off the grid
// or of the odd parity in a halfway case.
inline bool constantStep(uint64_t P, uint64_t E, uint64_t g, uint64_t &step) {
    if (P & (g - 1))
        return false;
    uint64_t rest = E & (g - 1), low = E - rest;
    if (2 * rest < g) {
        step = low;
    } else if (2 * rest > g) {
        step = low + g;
    } else {
        if ((P / g) & 1)
            return false;
        step = (low / g) & 1 ? low + g : low;
    }
    return true;
}

// For 8-bit sources: the formula's values for one fraction over every pair of samples (a, b),
// indexed by a × 256 + b, built once per fraction that a long run uses.
class PairTables {
public:
    // The table for F / 2^q (q <= EXACT_BITS); `widen` gives a byte's 16-bit value.
    template <class Widen>
    const int16_t *forFraction(uint32_t F, int q, Widen widen) {
        std::unique_ptr<int16_t[]> &t = tables[F << (EXACT_BITS - q)];
        if (!t) {
            t.reset(new int16_t[256 * 256]);
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b)
                    t[a * 256 + b] = static_cast<int16_t>(interpolateExact(widen(a), widen(b), F, q));
        }
        return t.get();
    }

private:
    std::unique_ptr<int16_t[]> tables[1 << EXACT_BITS];
};

// Output frames i, i + 1, ... for `frames` source frames from k on, `perFrame` each (PER when it is
// not 0), from the tables of their fractions. (The frames and the output come as copies, which the
// compiler keeps in registers.)
template <bool both, uint32_t PER, class Frames, class Out>
void fromTables(Frames in, Out out, uint32_t i, uint32_t k, uint32_t frames, const int16_t *const *phase,
                uint32_t perFrame) {
    const uint32_t per = PER != 0 ? PER : perFrame;
    const int16_t *tables[1 << EXACT_BITS];
    std::copy(phase, phase + per, tables);
    for (const uint32_t end = k + frames; k != end; ++k) {
        uint32_t left = in.leftByte(k) * 256 + in.leftByte(k + 1);
        uint32_t right = both ? in.rightByte(k) * 256 + in.rightByte(k + 1) : left;
        for (uint32_t j = 0; j < per; ++j, ++i)
            out.put(i, tables[j][left], tables[j][right]);
    }
}

} // namespace resampling

// Writes the m output frames converted from d source frames, each as out.put(i, left, right).
// `in` gives in.left(k) and in.right(k) for frames k < d; the right channel is worked out only when
// Frames::stereo and Out::stereo (otherwise it is the left one). Frames of 8-bit samples
// (Frames::bytes) also give in.leftByte(k), in.rightByte(k) and Frames::widen(byte).
template <class Frames, class Out>
__attribute__((target("sse2,fpmath=sse"))) void resample(uint32_t d, uint32_t m, const Frames &in, Out &out) {
    using namespace resampling;
    constexpr bool both = Frames::stereo && Out::stereo;
    if (m == 0 || d == 0)
        return;
    float e = static_cast<float>(d) / static_cast<float>(m);
    auto frameAt = [&](uint32_t i, uint32_t k, auto formula) {
        int32_t l = formula(in.left(k), in.left(k + 1));
        out.put(i, l, both ? formula(in.right(k), in.right(k + 1)) : l);
    };
    auto holdLast = [&](uint32_t from) {
        int32_t l = in.left(d - 1), r = both ? in.right(d - 1) : l;
        for (uint32_t i = from; i < m; ++i)
            out.put(i, l, r);
    };

    uint32_t eBits;
    std::memcpy(&eBits, &e, 4);
    const int Q = 24 - (static_cast<int>(eBits >> 23) - 127);
    const uint64_t M = (eBits & 0x7FFFFF) | 0x800000;
    if (Q < 0 || Q > 40 || ((static_cast<uint64_t>(d) + 2 * static_cast<uint64_t>(e) + 4) >> (62 - Q)) != 0) {
        // Positions that do not fit the integer form: the reference itself.
        float p = e * 0.5f;
        for (uint32_t i = 0; i < m; ++i, p += e) {
            uint32_t k = static_cast<uint32_t>(p);
            if (k >= d - 1)
                return holdLast(i);
            float f = p - static_cast<float>(k);
            frameAt(i, k, [f](int32_t a, int32_t b) { return interpolate(a, b, f); });
        }
        return;
    }

    const uint64_t E = 2 * M, fractionMask = (uint64_t{1} << Q) - 1;
    const uint64_t last = static_cast<uint64_t>(d - 1) << Q; // positions from here hold the last frame
    const float unit = std::ldexp(1.0f, -Q);
    PairTables pairs;
    // Frames i, i + 1, ... i + count - 1 at positions P, P + step, ...
    auto run = [&](uint32_t i, uint32_t count, uint64_t P, uint64_t step) {
        const int z = __builtin_ctzll(P | step | (uint64_t{1} << Q));
        const int q = Q - z;
        uint32_t k = static_cast<uint32_t>(P >> Q), F = static_cast<uint32_t>((P & fractionMask) >> z);
        const uint32_t stepK = static_cast<uint32_t>(step >> Q),
                       stepF = static_cast<uint32_t>((step & fractionMask) >> z);
        if (q <= EXACT_BITS) {
            const uint32_t one = uint32_t{1} << q, end = i + count;
            auto next = [&] {
                F += stepF;
                k += stepK;
                if (F >= one) {
                    F -= one;
                    ++k;
                }
            };
            // Every source frame gets the same `perFrame` fractions (an upsampling by 2, 4, ...): with
            // 8-bit samples and enough frames to pay for the tables, whole source frames at a time
            // from the tables of their fractions.
            const uint32_t perFrame = stepF != 0 && stepK == 0 && one % stepF == 0 ? one / stepF : 0;
            if constexpr (Frames::bytes) {
                if (perFrame != 0 && count >= perFrame * (256 * 256)) {
                    for (; F >= stepF; ++i, next())
                        frameAt(i, k, [F, q](int32_t a, int32_t b) { return interpolateExact(a, b, F, q); });
                    const int16_t *phase[1 << EXACT_BITS];
                    for (uint32_t j = 0; j < perFrame; ++j)
                        phase[j] = pairs.forFraction(F + j * stepF, q, Frames::widen);
                    uint32_t frames = (end - i) / perFrame;
                    if (perFrame == 2)
                        fromTables<both, 2>(in, out, i, k, frames, phase, perFrame);
                    else if (perFrame == 4)
                        fromTables<both, 4>(in, out, i, k, frames, phase, perFrame);
                    else
                        fromTables<both, 0>(in, out, i, k, frames, phase, perFrame);
                    i += frames * perFrame;
                    k += frames;
                }
            }
            for (; i != end; ++i, next())
                frameAt(i, k, [F, q](int32_t a, int32_t b) { return interpolateExact(a, b, F, q); });
        } else {
            for (uint32_t j = 0; j < count; ++j, P += step) {
                float f = static_cast<float>(P & fractionMask) * unit;
                frameAt(i + j, static_cast<uint32_t>(P >> Q),
                        [f](int32_t a, int32_t b) { return interpolate(a, b, f); });
            }
        }
    };

    uint64_t P = M;
    uint32_t i = 0;
    while (i < m) {
        if (P >= last)
            return holdLast(i);
        const uint64_t sum = P + E;
        const int bits = bitLength(sum);
        const uint64_t grid = bits > 24 ? uint64_t{1} << (bits - 24) : 1;
        uint64_t step;
        if (!constantStep(P, E, grid, step)) {
            run(i, 1, P, 0);
            P = round24(sum);
            ++i;
            continue;
        }
        // While the sums stay below the next power of two and the frames before the last one.
        uint64_t count = m - i;
        if (step != 0) {
            uint64_t inBinade = ((uint64_t{1} << bits) - sum + step - 1) / step;
            uint64_t beforeLast = (last - P + step - 1) / step;
            count = std::min(count, std::min(inBinade, beforeLast));
        }
        run(i, static_cast<uint32_t>(count), P, step);
        P += count * step;
        i += static_cast<uint32_t>(count);
    }
}

} // namespace wave
