// The WAV reader over crafted files, and the conversion of samples to the output format.
#include "runtime/audio/wave.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using wave::ReadResult;

std::string le16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v) {
    return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16));
}

std::string chunk(const char *id, const std::string &body) {
    return std::string(id, 4) + le32(static_cast<uint32_t>(body.size())) + body;
}

// A chunk header stating `size`, whatever follows.
std::string header(const char *id, uint32_t size) {
    return std::string(id, 4) + le32(size);
}

std::string fmtBody(int tag, int channels, uint32_t rate, int bits) {
    int align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * static_cast<uint32_t>(align)) + le16(align) +
           le16(bits);
}

std::string fmt(int tag, int channels, uint32_t rate, int bits) {
    return chunk("fmt ", fmtBody(tag, channels, rate, bits));
}

std::string riff(const std::string &chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

const std::string SAMPLES = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string PCM16 = fmt(1, 2, 44100, 16);

struct Case {
    const char *name;
    std::string file;
    ReadResult result;
    wave::Format format; // when loaded
    std::string bytes;   // when loaded
};

class WaveFiles : public testing::TestWithParam<Case> {};

TEST_P(WaveFiles, ReadAsTheReaderWalksThem) {
    const Case &c = GetParam();
    wave::Samples s;
    ASSERT_EQ(wave::readBytes(reinterpret_cast<const uint8_t *>(c.file.data()), c.file.size(), s), c.result);
    if (c.result != ReadResult::Loaded)
        return;
    EXPECT_EQ(s.format.bits, c.format.bits);
    EXPECT_EQ(s.format.channels, c.format.channels);
    EXPECT_EQ(s.format.rate, c.format.rate);
    EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), c.bytes);
    // No more memory than the file could fill.
    EXPECT_LE(s.bytes.capacity(), c.file.size());
}

const wave::Format STEREO16{44100, 16, 2};

INSTANTIATE_TEST_SUITE_P(
    Wave, WaveFiles,
    testing::Values(
        Case{"UsualOrder", riff(PCM16 + chunk("data", SAMPLES)), ReadResult::Loaded, STEREO16, SAMPLES},
        Case{"DataBeforeFormat", riff(chunk("data", SAMPLES) + PCM16), ReadResult::Loaded, STEREO16, SAMPLES},
        Case{"OtherChunksSkipped",
             riff(chunk("LIST", "abcdef") + PCM16 + chunk("fact", "1234") + chunk("data", SAMPLES)), ReadResult::Loaded,
             STEREO16, SAMPLES},
        // An odd chunk size: the next header follows the stated size at once, without a pad byte.
        Case{"OddChunkNoPad", riff(chunk("LIST", "abc") + PCM16 + chunk("data", SAMPLES)), ReadResult::Loaded, STEREO16,
             SAMPLES},
        // With the pad byte a RIFF writer adds, the next header is read one byte early: the walk
        // loses its way and finds no format.
        Case{"OddChunkWithPad", riff(chunk("LIST", "abc") + std::string(1, '\0') + PCM16 + chunk("data", SAMPLES)),
             ReadResult::Refused},
        Case{"OddDataChunk", riff(PCM16 + chunk("data", "\x01\x02\x03")), ReadResult::Loaded, STEREO16, "\x01\x02\x03"},
        // A format chunk with the extra-size field: the two bytes beyond 16 are skipped.
        Case{"FormatOf18Bytes", riff(chunk("fmt ", fmtBody(1, 1, 22050, 8) + le16(0)) + chunk("data", SAMPLES)),
             ReadResult::Loaded, wave::Format{22050, 8, 1}, SAMPLES},
        // The walk ends at the second of the two chunks: whatever follows is not read.
        Case{"JunkAfterBoth", riff(PCM16 + chunk("data", SAMPLES) + "\xFF\xFF"), ReadResult::Loaded, STEREO16, SAMPLES},
        // Several data chunks before the format: the last one counts.
        Case{"LastDataBeforeFormat", riff(chunk("data", "\x01\x01") + chunk("data", "\x02\x02\x02\x02") + PCM16),
             ReadResult::Loaded, STEREO16, "\x02\x02\x02\x02"},
        Case{"EmptyData", riff(PCM16 + chunk("data", "")), ReadResult::Loaded, STEREO16, ""},
        // A data chunk that claims more than the file holds gets what the file holds.
        Case{"DataClaims2GB", riff(PCM16 + header("data", 0x80000000u) + SAMPLES), ReadResult::Loaded, STEREO16,
             SAMPLES},
        Case{"DataClaims4GB", riff(PCM16 + header("data", 0xFFFFFFFFu) + SAMPLES), ReadResult::Loaded, STEREO16,
             SAMPLES},
        Case{"Mono8", riff(fmt(1, 1, 11025, 8) + chunk("data", SAMPLES)), ReadResult::Loaded, wave::Format{11025, 8, 1},
             SAMPLES},
        // Refused formats.
        Case{"FloatFormat", riff(fmt(3, 2, 44100, 32) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"ExtensibleFormat", riff(fmt(0xFFFE, 2, 44100, 16) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"Bits24", riff(fmt(1, 2, 44100, 24) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"Bits4", riff(fmt(1, 1, 44100, 4) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"Channels0", riff(fmt(1, 0, 44100, 16) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"Channels3", riff(fmt(1, 3, 44100, 16) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"Rate0", riff(fmt(1, 2, 0, 16) + chunk("data", SAMPLES)), ReadResult::Refused},
        Case{"RateAboveInt", riff(fmt(1, 2, 0x80000000u, 16) + chunk("data", SAMPLES)), ReadResult::Refused},
        // A format chunk of 14 bytes has no bits per sample: 0, refused.
        Case{"FormatOf14Bytes", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16).substr(0, 14)) + chunk("data", SAMPLES)),
             ReadResult::Refused},
        // Missing pieces and truncated headers.
        Case{"NoData", riff(PCM16), ReadResult::Refused},
        Case{"NoFormat", riff(chunk("data", SAMPLES)), ReadResult::Refused}, Case{"Empty", "", ReadResult::Refused},
        Case{"RiffOnly", "RIFF", ReadResult::Refused}, Case{"ElevenBytes", riff("").substr(0, 11), ReadResult::Refused},
        Case{"NotRiff", "RIFX" + riff(PCM16 + chunk("data", SAMPLES)).substr(4), ReadResult::Refused},
        Case{"NotWave", "RIFF" + le32(4) + "AVI " + PCM16 + chunk("data", SAMPLES), ReadResult::Refused},
        Case{"ChunkHeaderCut", riff(PCM16 + "data\x08"), ReadResult::Refused},
        Case{"FormatCut", riff(chunk("data", SAMPLES) + header("fmt ", 16) + fmtBody(1, 2, 44100, 16).substr(0, 10)),
             ReadResult::Refused},
        Case{"SkippedChunkPastTheEnd", riff(PCM16 + header("LIST", 1000) + "abc"), ReadResult::Refused}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// ---- conversion ----

std::vector<uint8_t> bytesOf(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

TEST(WaveConversion, TheOutputFormatIsKeptByteForByte) {
    wave::Samples s{STEREO16, {1, 2, 3, 4, 5, 6, 7}};
    wave::convert(s, STEREO16);
    EXPECT_EQ(s.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(WaveConversion, EightBitSamplesWidenAsV257Minus32768) {
    wave::Samples s{wave::Format{44100, 8, 2}, {0, 128, 255, 1}};
    wave::convert(s, STEREO16);
    EXPECT_EQ(samplesOf(s.bytes), (std::vector<int16_t>{-32768, 128, 32767, -32511}));
}

TEST(WaveConversion, MonoBecomesTwoEqualChannels) {
    wave::Samples s{wave::Format{44100, 16, 1}, bytesOf({5, -7, 32767})};
    wave::convert(s, STEREO16);
    EXPECT_EQ(samplesOf(s.bytes), (std::vector<int16_t>{5, 5, -7, -7, 32767, 32767}));
}

// n bytes of 8-bit mono at 22050 Hz become 2n frames of 4 bytes at 44100 Hz.
TEST(WaveConversion, EightBitMonoAtHalfRateBecomesTwiceTheFrames) {
    for (size_t n : {1u, 2u, 11025u, 22051u}) {
        wave::Samples s{wave::Format{22050, 8, 1}, std::vector<uint8_t>(n, 200)};
        wave::convert(s, STEREO16);
        EXPECT_EQ(s.bytes.size(), 8 * n) << n;
        for (int16_t v : samplesOf(s.bytes))
            ASSERT_EQ(v, 200 * 257 - 32768);
    }
}

// Output frame i reads the source at (i + 1/2) x step, interpolated; at the last frame it holds.
TEST(WaveConversion, RateChangesInterpolateLinearly) {
    wave::Samples up{wave::Format{22050, 16, 2}, bytesOf({0, 0, 1000, -1000})};
    wave::convert(up, STEREO16);
    EXPECT_EQ(samplesOf(up.bytes), (std::vector<int16_t>{250, -250, 750, -750, 1000, -1000, 1000, -1000}));

    wave::Samples down{wave::Format{88200, 16, 2}, bytesOf({0, 0, 100, 1, 200, 2, 300, 3})};
    wave::convert(down, STEREO16);
    EXPECT_EQ(samplesOf(down.bytes), (std::vector<int16_t>{100, 1, 300, 3}));
}

// The interpolated value is cut toward zero, not down.
TEST(WaveConversion, InterpolatedValuesAreCutTowardZero) {
    wave::Samples s{wave::Format{22050, 16, 2}, bytesOf({0, 0, -3, 3})};
    wave::convert(s, STEREO16);
    EXPECT_EQ(samplesOf(s.bytes), (std::vector<int16_t>{0, 0, -2, 2, -3, 3, -3, 3}));
}

// The frame count is (R / r) x d in single precision: 44100 / 48000 is 0.91875 there.
TEST(WaveConversion, TheFrameCountIsWorkedOutInSinglePrecision) {
    wave::Samples s{wave::Format{48000, 16, 2}, std::vector<uint8_t>(4 * 48000)};
    wave::convert(s, STEREO16);
    float frames = static_cast<float>(44100.0f / 48000.0f) * 48000.0f;
    EXPECT_EQ(s.bytes.size(), 4 * static_cast<size_t>(frames));
    wave::Samples e{wave::Format{22050, 16, 2}, {}};
    wave::convert(e, STEREO16);
    EXPECT_TRUE(e.bytes.empty());
}

TEST(WaveConversion, MonoAndEightBitOutputs) {
    wave::Samples s{STEREO16, bytesOf({-32768, 1, 32767, 2, 0, 3})};
    wave::convert(s, wave::Format{44100, 8, 1});
    EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 255, 127}));
}

} // namespace

namespace {

// From a file: a data chunk that claims 2 GB costs the bytes the file has, and a file larger than
// the reader's buffer comes through whole.
TEST(WaveFilesOnDisk, ReadAsFromMemory) {
    char dir[] = "/tmp/korva-wave-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string claims = riff(PCM16 + header("data", 0x80000000u) + SAMPLES);
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13);
    std::string large = riff(chunk("LIST", std::string(70000, 'x')) + PCM16 + chunk("data", big));
    for (const auto &[file, bytes] : {std::pair{claims, SAMPLES}, std::pair{large, big}}) {
        std::string path = std::string(dir) + "/sound.wav";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        wave::Samples s;
        ASSERT_EQ(wave::readFile(path, s), ReadResult::Loaded);
        EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), bytes);
        EXPECT_LE(s.bytes.capacity(), file.size());
        remove(path.c_str());
    }
    rmdir(dir);
    wave::Samples s;
    EXPECT_EQ(wave::readFile(std::string(dir) + "/missing.wav", s), ReadResult::Refused);
}

} // namespace
