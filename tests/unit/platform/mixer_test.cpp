// The sample mixer, driven block by block without a device: what each playing buffer adds to the
// output, with its position, volume, pan and rate, and buffers freed while the mixer runs.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class Mixer : public testing::Test {
protected:
    void SetUp() override {
        pf::useMixerWithoutDevice(44100);
    }
    void TearDown() override {
        for (pf::SoundBuffer *b : buffers)
            pf::freeBuffer(b);
    }

    // A buffer of stereo frames (left, right, left, right, ...).
    pf::SoundBuffer *buffer(const std::vector<int16_t> &samples) {
        pf::SoundBuffer *b = *pf::createBuffer(samples.size() * 2);
        std::memcpy(pf::bufferBytes(b), samples.data(), samples.size() * 2);
        buffers.push_back(b);
        return b;
    }

    // `frames` frames of output over a stream that holds `under` in every sample.
    static std::vector<int16_t> mix(int frames, int16_t under = 0) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, under);
        pf::mixInto(out.data(), frames);
        return out;
    }

    std::vector<pf::SoundBuffer *> buffers;
};

std::vector<int16_t> ramp(int frames) {
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i) {
        v.push_back(static_cast<int16_t>(i + 1));
        v.push_back(static_cast<int16_t>(-(i + 1) * 100));
    }
    return v;
}

TEST_F(Mixer, AtItsOwnRateABufferPlaysExactlyOnceAndStops) {
    pf::SoundBuffer *b = buffer(ramp(37));
    pf::playBuffer(b, false);
    EXPECT_TRUE(pf::bufferPlaying(b));
    std::vector<int16_t> expected = ramp(37);
    expected.resize(2 * 50, 0);
    EXPECT_EQ(mix(50), expected);
    EXPECT_FALSE(pf::bufferPlaying(b));
    EXPECT_EQ(mix(10), std::vector<int16_t>(20, 0));
}

// Blocks of any size give the same output as one block, with and without gain.
TEST_F(Mixer, BlockSizesDoNotChangeTheOutput) {
    for (int32_t volume : {0, -600}) {
        pf::SoundBuffer *b = buffer(ramp(101));
        pf::setBufferVolume(b, volume);
        pf::playBuffer(b, false);
        std::vector<int16_t> whole = mix(120);
        pf::setBufferPosition(b, 0);
        pf::playBuffer(b, false);
        std::vector<int16_t> pieces;
        for (int n : {1, 3, 7, 4, 16, 2, 5, 82}) {
            std::vector<int16_t> part = mix(n);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
        EXPECT_EQ(pieces, whole) << volume;
    }
}

TEST_F(Mixer, LoopingWrapsAround) {
    pf::SoundBuffer *b = buffer(ramp(10));
    pf::playBuffer(b, true);
    std::vector<int16_t> out = mix(25);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(out[2 * i], i % 10 + 1) << i;
    EXPECT_TRUE(pf::bufferPlaying(b));
    EXPECT_EQ(pf::bufferPosition(b), 5u * 4);
}

TEST_F(Mixer, StoppingKeepsThePositionAndPlayingGoesOnFromIt) {
    pf::SoundBuffer *b = buffer(ramp(20));
    pf::playBuffer(b, false);
    mix(8);
    pf::stopBuffer(b);
    EXPECT_FALSE(pf::bufferPlaying(b));
    EXPECT_EQ(mix(4), std::vector<int16_t>(8, 0));
    EXPECT_EQ(pf::bufferPosition(b), 8u * 4);
    pf::playBuffer(b, false);
    std::vector<int16_t> out = mix(1);
    EXPECT_EQ(out[0], 9);
    pf::setBufferPosition(b, 15 * 4);
    EXPECT_EQ(mix(1)[0], 16);
}

// Volume v hundredths of a decibel scales by 10^(v / 2000); pan attenuates the other side alike.
TEST_F(Mixer, VolumeAndPanFollowTheDecibelLaw) {
    struct Setting {
        int32_t volume, pan;
    };
    for (Setting s : {Setting{-5000, 0}, Setting{-2000, 0}, Setting{0, -10000}, Setting{0, 10000}, Setting{-1000, 3000},
                      Setting{-600, -1500}, Setting{-10000, 0}}) {
        pf::SoundBuffer *b = buffer(std::vector<int16_t>(8, 30000));
        ASSERT_TRUE(pf::setBufferVolume(b, s.volume));
        ASSERT_TRUE(pf::setBufferPan(b, s.pan));
        pf::playBuffer(b, false);
        std::vector<int16_t> out = mix(4);
        auto level = [](int32_t hundredths) {
            return hundredths <= -10000 ? 0.0 : 30000 * std::pow(10.0, hundredths / 2000.0);
        };
        double left = level(s.volume - std::max(s.pan, 0)), right = level(s.volume - std::max(-s.pan, 0));
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[2 * i], left, 1 + left * 1e-4) << s.volume << " " << s.pan;
            EXPECT_NEAR(out[2 * i + 1], right, 1 + right * 1e-4) << s.volume << " " << s.pan;
        }
    }
}

TEST_F(Mixer, SettingsOutOfRangeAreRefused) {
    pf::SoundBuffer *b = buffer(std::vector<int16_t>(8, 1000));
    EXPECT_FALSE(pf::setBufferVolume(b, 1));
    EXPECT_FALSE(pf::setBufferVolume(b, -10001));
    EXPECT_FALSE(pf::setBufferPan(b, 10001));
    EXPECT_FALSE(pf::setBufferPan(b, -10001));
    EXPECT_FALSE(pf::setBufferFrequency(b, -1));
    EXPECT_FALSE(pf::setBufferFrequency(b, 99));
    EXPECT_FALSE(pf::setBufferFrequency(b, 100001));
    pf::playBuffer(b, false);
    EXPECT_EQ(mix(4), std::vector<int16_t>(8, 1000));
}

// Rate 0 is the buffer's own rate again; rates above 100000 are refused and the rate stays.
TEST_F(Mixer, RateZeroGoesBackToTheBuffersOwnRate) {
    struct Step {
        int32_t hertz;
        bool taken;
        int frames; // output frames the 8-frame buffer then lasts
    };
    const Step steps[] = {{22050, true, 16}, {0, true, 8}, {22050, true, 16}, {100001, false, 16}, {100000, true, 4}};
    pf::SoundBuffer *b = buffer(std::vector<int16_t>(16, 1000));
    for (const Step &step : steps) {
        EXPECT_EQ(pf::setBufferFrequency(b, step.hertz), step.taken) << step.hertz;
        pf::setBufferPosition(b, 0);
        pf::playBuffer(b, false);
        std::vector<int16_t> out = mix(20);
        int sounding = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            sounding += out[i] != 0;
        EXPECT_EQ(sounding, step.frames) << step.hertz;
    }
}

// At half the output rate every frame plays twice as long, with the midpoints interpolated.
TEST_F(Mixer, HalfTheRatePlaysTwiceAsLongInterpolated) {
    pf::SoundBuffer *b = buffer({0, 0, 1000, -1000, 3000, 3000});
    pf::setBufferFrequency(b, 22050);
    pf::playBuffer(b, false);
    std::vector<int16_t> out = mix(8);
    EXPECT_EQ(out,
              (std::vector<int16_t>{0, 0, 500, -500, 1000, -1000, 2000, 1000, 3000, 3000, 3000, 3000, 0, 0, 0, 0}));
    EXPECT_FALSE(pf::bufferPlaying(b));
}

TEST_F(Mixer, SumsSaturateAndAddToTheMusic) {
    pf::SoundBuffer *a = buffer(std::vector<int16_t>(16, 30000));
    pf::SoundBuffer *b = buffer(std::vector<int16_t>(16, -30000));
    pf::SoundBuffer *c = buffer(std::vector<int16_t>(16, 30000));
    pf::playBuffer(a, false);
    pf::playBuffer(c, false);
    EXPECT_EQ(mix(8), std::vector<int16_t>(16, 32767));
    pf::playBuffer(b, false);
    pf::setBufferPosition(b, 0);
    pf::setBufferPosition(a, 0);
    pf::playBuffer(a, false);
    EXPECT_EQ(mix(8, 100), std::vector<int16_t>(16, 100));
    pf::setBufferPosition(b, 0);
    pf::playBuffer(b, false);
    EXPECT_EQ(mix(8, -5000), std::vector<int16_t>(16, -32768));
}

TEST_F(Mixer, DuplicatesShareSamplesAndOutliveTheirSource) {
    pf::SoundBuffer *source = *pf::createBuffer(6 * 4);
    std::vector<int16_t> r = ramp(6);
    std::memcpy(pf::bufferBytes(source), r.data(), 24);
    pf::SoundBuffer *copy = *pf::duplicateBuffer(source);
    buffers.push_back(copy);
    EXPECT_EQ(pf::bufferBytes(copy), pf::bufferBytes(source));
    EXPECT_EQ(pf::bufferLength(copy), 24u);
    EXPECT_FALSE(pf::bufferPlaying(copy));
    pf::playBuffer(source, false);
    pf::playBuffer(copy, false);
    mix(2);
    pf::freeBuffer(source);
    std::vector<int16_t> out = mix(4);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[6], 6);
}

// The mixer runs on its own thread as a device would while the program's thread starts and frees
// buffers as fast as it can; no buffer is reached after its free. Every sample played is quiet
// (1), and right after each free the program takes memory of the size just freed and fills it
// with loud samples: the heap hands freed blocks back first, so a mixer that read a freed buffer's
// samples would play them loud, and one that followed a freed buffer's links would meet them.
TEST_F(Mixer, BuffersFreedWhileTheMixerRuns) {
    const int16_t LOUD = 0x5A5A;
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<int> loudest{0};
    std::thread device([&] {
        std::vector<int16_t> out(2 * 256);
        while (!done) {
            std::fill(out.begin(), out.end(), 0);
            pf::mixInto(out.data(), 256);
            for (int16_t v : out)
                if (std::abs(v) > loudest)
                    loudest = std::abs(v);
            ++blocks;
        }
    });
    pf::SoundBuffer *source = buffer(std::vector<int16_t>(2 * 500, 1));
    pf::playBuffer(source, true);
    std::vector<std::vector<int16_t>> decoys(64);
    for (int i = 0; i < 20000; ++i) {
        size_t bytes = 4 * (i % 300 + 1);
        pf::SoundBuffer *b = i % 2 ? *pf::duplicateBuffer(source) : *pf::createBuffer(bytes);
        if (i % 2 == 0)
            std::fill_n(reinterpret_cast<int16_t *>(pf::bufferBytes(b)), bytes / 2, int16_t{1});
        pf::setBufferFrequency(b, 1000 + i);
        pf::playBuffer(b, i % 3 == 0);
        if (i % 7 == 0)
            std::this_thread::yield();
        pf::freeBuffer(b);
        decoys[i % decoys.size()] = std::vector<int16_t>(bytes / 2, LOUD);
    }
    // The mixer made progress meanwhile (waited for, not timed).
    long before = blocks;
    while (blocks < before + 2)
        std::this_thread::yield();
    done = true;
    device.join();
    EXPECT_TRUE(pf::bufferPlaying(source));
    EXPECT_GE(loudest, 1) << "nothing was mixed";
    EXPECT_LT(loudest, 100) << "the mixer read freed memory";
}

} // namespace
