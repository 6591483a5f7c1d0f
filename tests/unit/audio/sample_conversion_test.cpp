// The sample conversion against its reference: the conversion's formulas applied one step at a
// time, in single precision, as they are written. Every 8-bit sample value and every pair of them,
// every 16-bit sample value, and the source positions of long sounds, where single-precision
// positions round in every way they can.
#include "runtime/audio/resample.h"
#include "runtime/audio/wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using wave::Format;

// ---- the reference ----

std::vector<int16_t> referenceStream(const wave::Samples &s) {
    std::vector<int16_t> samples;
    if (s.format.bits == 8) {
        for (uint8_t v : s.bytes)
            samples.push_back(static_cast<int16_t>(v * 257 - 32768));
    } else {
        for (size_t i = 0; i + 1 < s.bytes.size(); i += 2)
            samples.push_back(static_cast<int16_t>(s.bytes[i] | s.bytes[i + 1] << 8));
    }
    if (s.format.channels == 2)
        return samples;
    std::vector<int16_t> stereo;
    for (int16_t v : samples)
        stereo.insert(stereo.end(), {v, v});
    return stereo;
}

// Output frame after output frame: position, interpolation, position + step. No float crosses a
// call, and the functions in single precision keep the usual calling convention (noipa): the
// test's own code is built without SSE.
class ReferencePositions {
public:
    __attribute__((target("sse2,fpmath=sse"))) ReferencePositions(uint32_t d, uint32_t m)
        : d(d), e(static_cast<float>(d) / static_cast<float>(m)), p(e * 0.5f) {
    }
    // Frame k of the current position, which is then left for the next; interpolate() uses its
    // fraction.
    __attribute__((target("sse2,fpmath=sse"), noipa)) uint32_t next() {
        uint32_t k = static_cast<uint32_t>(p);
        f = p - static_cast<float>(k);
        if (k > d - 1)
            k = d - 1;
        p += e;
        return k;
    }
    uint32_t following(uint32_t k) const {
        return k < d - 1 ? k + 1 : k;
    }
    __attribute__((target("sse2,fpmath=sse"), noipa)) int16_t interpolate(int16_t a, int16_t b) const {
        float fa = a, fb = b;
        return static_cast<int16_t>(static_cast<int32_t>(fa + f * (fb - fa)));
    }

private:
    uint32_t d;
    float e, p, f = 0;
};

__attribute__((target("sse2,fpmath=sse"))) uint32_t frameCount(uint32_t d, int from, int to) {
    return static_cast<uint32_t>(static_cast<float>(to) / static_cast<float>(from) * static_cast<float>(d));
}

std::vector<uint8_t> referenceConversion(const wave::Samples &s, const Format &to) {
    std::vector<int16_t> stream = referenceStream(s);
    if (s.format.rate != to.rate) {
        uint32_t d = static_cast<uint32_t>(stream.size() / 2), m = frameCount(d, s.format.rate, to.rate);
        std::vector<int16_t> out(2 * size_t{m});
        ReferencePositions walk(d, m);
        for (uint32_t i = 0; i < m; ++i) {
            uint32_t k = walk.next(), n = walk.following(k);
            for (int c = 0; c < 2; ++c)
                out[2 * i + c] = walk.interpolate(stream[2 * k + c], stream[2 * n + c]);
        }
        stream = out;
    }
    if (to.channels == 1) {
        std::vector<int16_t> left;
        for (size_t i = 0; i + 1 < stream.size(); i += 2)
            left.push_back(stream[i]);
        stream = left;
    }
    std::vector<uint8_t> bytes;
    if (to.bits == 8) {
        for (int16_t v : stream)
            bytes.push_back(static_cast<uint8_t>((v + 32768) / 257));
    } else {
        for (int16_t v : stream)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    return bytes;
}

const std::vector<Format> EVERY_OUTPUT = {{44100, 16, 2}, {44100, 16, 1}, {44100, 8, 2}, {22050, 8, 1}};
const std::vector<Format> USUAL_OUTPUT = {{44100, 16, 2}};

// convert() and convertInto() against the reference, from each format to each output format.
void expectAsReference(const std::vector<uint8_t> &bytes, const std::vector<Format> &from,
                       const std::vector<Format> &outputs = EVERY_OUTPUT) {
    for (const Format &f : from)
        for (const Format &to : outputs) {
            if (f.rate == to.rate && f.bits == to.bits && f.channels == to.channels)
                continue;
            SCOPED_TRACE(std::to_string(f.rate) + " Hz " + std::to_string(f.bits) + "-bit " +
                         std::to_string(f.channels) + " channels to " + std::to_string(to.rate) + " Hz " +
                         std::to_string(to.bits) + "-bit " + std::to_string(to.channels));
            wave::Samples s{f, bytes};
            std::vector<uint8_t> expected = referenceConversion(s, to);
            ASSERT_EQ(wave::convertedSize(s, to), expected.size());
            std::vector<uint8_t> into(expected.size() + 1, 0xA5);
            wave::convertInto(s, to, into.data());
            EXPECT_EQ(into.back(), 0xA5) << "written past the converted length";
            into.pop_back();
            wave::convert(s, to);
            ASSERT_EQ(s.bytes.size(), expected.size());
            EXPECT_EQ(s.format.rate, to.rate);
            size_t firstDifference = 0;
            while (firstDifference < expected.size() && s.bytes[firstDifference] == expected[firstDifference])
                ++firstDifference;
            EXPECT_EQ(firstDifference, expected.size()) << "first different byte";
            EXPECT_TRUE(into == s.bytes);
        }
}

// Every pair (a, b) of 8-bit values follows one another: every value, and every pair that
// interpolation can meet, at the fractions of the usual rates (upsampling by 2 and 4 takes whole
// source frames from tables of pairs, which a stereo source gets from twice the frames).
TEST(SampleConversion, EveryEightBitValueAndPairAsTheReference) {
    std::vector<uint8_t> pairs;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            pairs.insert(pairs.end(), {static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
    expectAsReference(pairs, {{22050, 8, 1}, {44100, 8, 1}});
    expectAsReference(pairs, {{11025, 8, 1}, {8000, 8, 1}, {48000, 8, 2}}, USUAL_OUTPUT);
    std::vector<uint8_t> twice = pairs;
    twice.insert(twice.end(), pairs.begin(), pairs.end());
    expectAsReference(twice, {{22050, 8, 2}}, USUAL_OUTPUT);
}

// Every 16-bit value once, in an order where neighbours differ by anything up to the full range.
TEST(SampleConversion, EverySixteenBitValueAsTheReference) {
    std::vector<uint8_t> bytes(2 * 65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        auto v = static_cast<uint16_t>(i * 40503u);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    expectAsReference(bytes, {{44100, 16, 1}, {22050, 16, 1}});
    expectAsReference(bytes, {{22050, 16, 2}, {32000, 16, 1}, {48000, 16, 2}}, USUAL_OUTPUT);
}

// Sounds that end inside a frame, and the shortest ones.
TEST(SampleConversion, OddLengthsAsTheReference) {
    for (size_t n : {0u, 1u, 2u, 3u, 5u, 7u, 9u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(37 * i + 11);
        expectAsReference(
            bytes, {{44100, 8, 2}, {44100, 16, 2}, {44100, 16, 1}, {22050, 8, 1}, {11025, 16, 2}, {96000, 8, 1}});
    }
}

// ---- positions of long sounds ----

// Frames made up from their index, for sounds longer than memory needs to hold.
struct MadeUpFrames {
    static constexpr bool stereo = true;
    static constexpr bool bytes = false;
    static int32_t value(uint32_t k, uint32_t salt) {
        return static_cast<int32_t>(((k ^ salt) * 2654435761u) >> 16) - 32768;
    }
    int32_t left(uint32_t k) const {
        return value(k, 0);
    }
    int32_t right(uint32_t k) const {
        return value(k, 0x5BD1E995);
    }
};

// Checks every frame against the reference as it comes.
struct CheckedFrames {
    static constexpr bool stereo = true;
    CheckedFrames(uint32_t d, uint32_t m) : d(d), walk(d, m) {
    }
    void put(uint32_t i, int32_t left, int32_t right) {
        uint32_t k = walk.next(), n = walk.following(k);
        auto expected = [&](auto channel) {
            return walk.interpolate(static_cast<int16_t>(channel(k)), static_cast<int16_t>(channel(n)));
        };
        MadeUpFrames in;
        bool same = i == written && left == expected([&](uint32_t j) { return in.left(j); }) &&
                    right == expected([&](uint32_t j) { return in.right(j); });
        if (!same && wrong == 0)
            firstWrong = i;
        wrong += !same;
        ++written;
    }
    uint32_t d;
    ReferencePositions walk;
    uint32_t written = 0, wrong = 0, firstWrong = 0;
};

// Positions whose last binary places fall away as they grow, steps that round up and down, and
// steps exactly halfway between two positions, which round to even: a step of 255/128 or 255/256
// is halfway once positions pass 2^17 or 2^16. Positions too fine for integers (a step under
// 2^-16) go through the reference formula itself.
TEST(SampleConversion, PositionsOfLongSoundsAsTheReference) {
    struct Case {
        uint32_t d, m;
    };
    for (Case c :
         {Case{255 * 1100, 128 * 1100}, Case{255 * 520, 256 * 520}, Case{100000, frameCount(100000, 8000, 44100)},
          Case{400000, frameCount(400000, 48000, 44100)}, Case{1000, 7}, Case{5, 300000}}) {
        SCOPED_TRACE(std::to_string(c.d) + " frames to " + std::to_string(c.m));
        CheckedFrames out(c.d, c.m);
        wave::resample(c.d, c.m, MadeUpFrames{}, out);
        EXPECT_EQ(out.written, c.m);
        EXPECT_EQ(out.wrong, 0u) << "first at frame " << out.firstWrong;
    }
}

} // namespace
