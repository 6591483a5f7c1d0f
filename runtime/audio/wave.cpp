// The WAV reader and the sample conversion.
#include "runtime/audio/wave.h"

#include "platform/files/files.h"
#include "platform/system/bytes.h"
#include "runtime/audio/resample.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace wave {
namespace {

// Where the bytes of a file come from: read, skip, and a look at whether any byte is left.
class Source {
public:
    virtual ~Source() = default;
    // Bytes read, fewer only at the end.
    virtual size_t read(uint8_t *to, size_t count) = 0;
    virtual void skip(uint64_t count) = 0;
    virtual bool atEnd() = 0;
    // Bytes the source is known to hold from here on (0 when it cannot tell).
    virtual uint64_t bytesLeft() = 0;
};

class MemorySource final : public Source {
public:
    MemorySource(const uint8_t *bytes, size_t size) : p(bytes), end(bytes + size) {
    }
    size_t read(uint8_t *to, size_t count) override {
        size_t n = std::min<size_t>(count, static_cast<size_t>(end - p));
        std::memcpy(to, p, n);
        p += n;
        return n;
    }
    void skip(uint64_t count) override {
        p += std::min<uint64_t>(count, static_cast<uint64_t>(end - p));
    }
    bool atEnd() override {
        return p == end;
    }
    uint64_t bytesLeft() override {
        return static_cast<uint64_t>(end - p);
    }

private:
    const uint8_t *p, *end;
};

class FileSource final : public Source {
public:
    // `size`: the file's size as its directory entry gives it, 0 when unknown.
    FileSource(int fd, uint64_t size) : fd(fd), size(size) {
    }
    ~FileSource() override {
        pf::closeFile(fd);
    }
    size_t read(uint8_t *to, size_t count) override {
        size_t done = 0;
        while (done < count) {
            if (pos < filled) {
                size_t n = std::min(count - done, filled - pos);
                std::memcpy(to + done, buffer + pos, n);
                pos += n;
                done += n;
            } else if (count - done >= sizeof buffer) {
                // A large read goes straight to its destination.
                pf::Result<size_t> n = pf::readFile(fd, to + done, count - done);
                if (!n || *n == 0)
                    break;
                done += *n;
            } else if (!fill()) {
                break;
            }
        }
        consumed += done;
        return done;
    }
    void skip(uint64_t count) override {
        consumed += count;
        uint64_t inBuffer = filled - pos;
        if (count <= inBuffer) {
            pos += static_cast<size_t>(count);
            return;
        }
        // Past the buffer: move the descriptor (beyond the end is allowed: the next read finds it).
        pf::Result<int64_t> here = pf::fileOffset(fd);
        pos = filled = 0;
        if (here)
            pf::seekFile(fd, *here + static_cast<int64_t>(count - inBuffer));
    }
    bool atEnd() override {
        return pos == filled && !fill();
    }
    uint64_t bytesLeft() override {
        return size > consumed ? size - consumed : 0;
    }

private:
    // False at the end of the file or on an error.
    bool fill() {
        pf::Result<size_t> n = pf::readFile(fd, buffer, sizeof buffer);
        if (!n || *n == 0)
            return false;
        pos = 0;
        filled = *n;
        return true;
    }

    int fd;
    uint64_t size, consumed = 0;
    uint8_t buffer[65536];
    size_t pos = 0, filled = 0;
};

// The largest sample memory a sound may hold (its length is a signed 32-bit number).
constexpr uint64_t MAX_BYTES = std::numeric_limits<int32_t>::max();

// Reads up to `size` bytes of a data chunk: the memory grows with the bytes that are there, so a
// chunk that claims more than the file holds costs only what the file holds.
void readChunk(Source &src, uint64_t size, std::vector<uint8_t> &bytes) {
    bytes.clear();
    // Room at once for what the source is known to hold (a whole file in one allocation).
    bytes.reserve(static_cast<size_t>(std::min(size, src.bytesLeft())));
    size_t got = 0;
    while (got < size) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size - got, std::max<size_t>(got, 1 << 20)));
        bytes.resize(got + piece);
        size_t n = src.read(bytes.data() + got, piece);
        got += n;
        if (n < piece) {
            bytes.resize(got);
            bytes.shrink_to_fit();
            break;
        }
    }
}

ReadResult walk(Source &src, Samples &out) {
    uint8_t header[12];
    if (src.read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return ReadResult::Refused;
    bool formatRead = false, dataRead = false;
    try {
        while (!src.atEnd()) {
            uint8_t chunk[8];
            if (src.read(chunk, 8) != 8)
                return ReadResult::Refused;
            uint32_t size = pf::le32(chunk + 4);
            uint64_t remaining = size;
            if (std::memcmp(chunk, "data", 4) == 0) {
                readChunk(src, size, out.bytes);
                if (out.bytes.size() > MAX_BYTES)
                    return ReadResult::TooLarge;
                dataRead = true;
                if (formatRead)
                    break;
                remaining = 0;
            } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
                uint8_t record[16] = {};
                size_t n = std::min<uint32_t>(size, 16);
                if (src.read(record, n) != n || pf::le16(record) != 1)
                    return ReadResult::Refused;
                int channels = pf::le16(record + 2);
                uint32_t rate = pf::le32(record + 4);
                int bits = pf::le16(record + 14);
                if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2))
                    return ReadResult::Refused;
                // A rate of 0 (or one past any device's) gives the conversion no frame count.
                if (rate == 0 || rate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                    return ReadResult::Refused;
                out.format = Format{static_cast<int>(rate), bits, channels};
                formatRead = true;
                if (dataRead)
                    break;
                remaining -= n;
            }
            // No pad byte after a chunk of odd size: the next header follows the stated size.
            src.skip(remaining);
        }
    } catch (const std::bad_alloc &) {
        out.bytes = {};
        return ReadResult::TooLarge;
    }
    if (!formatRead || !dataRead)
        return ReadResult::Refused;
    return ReadResult::Loaded;
}

// ---- conversion ----
//
// The conversion goes step by step, each step a plain function of its input: 8-bit samples widen to
// v x 257 - 32768, mono frames become two equal channels, the rate changes (resample.h), stereo
// becomes its left channel and 16-bit samples narrow to (s + 32768) / 257. Here all the steps are
// done at once, frame by frame, straight into the output.

// Source sample t as a 16-bit value.
template <int BITS>
int32_t sampleAt(const uint8_t *bytes, size_t t) {
    if constexpr (BITS == 8) {
        return bytes[t] * 257 - 32768;
    } else {
        int16_t v;
        std::memcpy(&v, bytes + 2 * t, 2);
        return v;
    }
}

// The source as 16-bit stereo frames (a mono source gives both channels the same sample).
template <int BITS, int CHANNELS>
struct SourceFrames {
    static constexpr bool stereo = CHANNELS == 2;
    static constexpr bool bytes = BITS == 8;
    const uint8_t *data;

    int32_t left(uint32_t k) const {
        return sampleAt<BITS>(data, stereo ? 2 * size_t{k} : k);
    }
    int32_t right(uint32_t k) const {
        return sampleAt<BITS>(data, stereo ? 2 * size_t{k} + 1 : k);
    }
    // Sample t of the 16-bit stereo stream.
    int32_t streamSample(size_t t) const {
        return sampleAt<BITS>(data, stereo ? t : t / 2);
    }
    // 8-bit sources: the bytes themselves, and their 16-bit values.
    uint32_t leftByte(uint32_t k) const {
        return data[stereo ? 2 * size_t{k} : k];
    }
    uint32_t rightByte(uint32_t k) const {
        return data[stereo ? 2 * size_t{k} + 1 : k];
    }
    static int32_t widen(uint32_t byte) {
        return static_cast<int32_t>(byte) * 257 - 32768;
    }
};

template <int BITS>
void storeSample(uint8_t *out, size_t at, int32_t v) {
    if constexpr (BITS == 8) {
        out[at] = static_cast<uint8_t>((v + 32768) / 257);
    } else {
        auto s = static_cast<int16_t>(v);
        std::memcpy(out + 2 * at, &s, 2);
    }
}

// The output: frames of 16-bit stereo samples written in the output's format.
template <int BITS, int CHANNELS>
struct OutputFrames {
    static constexpr bool stereo = CHANNELS == 2;
    uint8_t *bytes;

    // Sample `at` of the output, counted over all channels.
    void putSample(size_t at, int32_t v) const {
        storeSample<BITS>(bytes, at, v);
    }
    void put(uint32_t i, int32_t left, int32_t right) const {
        if constexpr (BITS == 16 && stereo) {
            uint32_t frame = static_cast<uint16_t>(left) | static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16;
            std::memcpy(bytes + 4 * size_t{i}, &frame, 4);
        } else if constexpr (stereo) {
            storeSample<BITS>(bytes, 2 * size_t{i}, left);
            storeSample<BITS>(bytes, 2 * size_t{i} + 1, right);
        } else {
            storeSample<BITS>(bytes, i, left);
        }
    }
};

bool sameFormat(const Format &a, const Format &b) {
    return a.bits == b.bits && a.channels == b.channels && a.rate == b.rate;
}

// Samples of the 16-bit stereo stream that the source widens to (an odd count when a stereo source
// ends inside a frame).
size_t streamSamples(const Samples &samples) {
    size_t n = samples.format.bits == 8 ? samples.bytes.size() : samples.bytes.size() / 2;
    return samples.format.channels == 1 ? 2 * n : n;
}

// Output frames of a rate change of d frames, the count worked out in single precision.
__attribute__((target("sse2,fpmath=sse"))) uint32_t resampledFrames(uint32_t d, int from, int to) {
    float frames = static_cast<float>(to) / static_cast<float>(from) * static_cast<float>(d);
    if (!(frames < 4294967296.0f) || static_cast<uint64_t>(frames) * 4 > MAX_BYTES)
        throw std::bad_alloc();
    return static_cast<uint32_t>(frames);
}

template <class In, class Out>
void convertFrames(const Samples &samples, const Format &to, const In &in, const Out &out) {
    size_t stream = streamSamples(samples);
    auto d = static_cast<uint32_t>(stream / 2);
    if (samples.format.rate != to.rate) {
        resample(d, resampledFrames(d, samples.format.rate, to.rate), in, out);
        return;
    }
    for (uint32_t i = 0; i < d; ++i)
        out.put(i, in.left(i), Out::stereo ? in.right(i) : 0);
    // A stereo source that ends inside a frame keeps its last sample when the output is stereo.
    if (Out::stereo && stream % 2)
        out.putSample(stream - 1, in.streamSample(stream - 1));
}

// Calls f(source frames, output frames) with the types for these formats.
template <class F>
void withFrames(const Samples &samples, const Format &to, uint8_t *out, F f) {
    auto output = [&](auto in) {
        if (to.bits == 8) {
            if (to.channels == 1)
                f(in, OutputFrames<8, 1>{out});
            else
                f(in, OutputFrames<8, 2>{out});
        } else {
            if (to.channels == 1)
                f(in, OutputFrames<16, 1>{out});
            else
                f(in, OutputFrames<16, 2>{out});
        }
    };
    const uint8_t *bytes = samples.bytes.data();
    if (samples.format.bits == 8) {
        if (samples.format.channels == 1)
            output(SourceFrames<8, 1>{bytes});
        else
            output(SourceFrames<8, 2>{bytes});
    } else {
        if (samples.format.channels == 1)
            output(SourceFrames<16, 1>{bytes});
        else
            output(SourceFrames<16, 2>{bytes});
    }
}

} // namespace

ReadResult readFile(const std::string &name, Samples &out) {
    pf::Result<int> fd = pf::openFile(name, pf::OpenMode::Read);
    if (!fd)
        return ReadResult::Refused;
    // The size as the directory lists it (a name with wildcard characters would be a search).
    pf::DirSearch entry;
    uint64_t size = name.find_first_of("*?") == std::string::npos && entry.start(name) ? entry.size() : 0;
    auto src = std::make_unique<FileSource>(*fd, size);
    return walk(*src, out);
}

ReadResult readBytes(const uint8_t *bytes, size_t size, Samples &out) {
    MemorySource src(bytes, size);
    return walk(src, out);
}

size_t convertedSize(const Samples &samples, const Format &to) {
    if (sameFormat(samples.format, to))
        return samples.bytes.size();
    size_t n = streamSamples(samples);
    if (samples.format.rate != to.rate)
        n = 2 * size_t{resampledFrames(static_cast<uint32_t>(n / 2), samples.format.rate, to.rate)};
    if (to.channels == 1)
        n /= 2;
    return to.bits == 8 ? n : 2 * n;
}

void convertInto(const Samples &samples, const Format &to, uint8_t *out) {
    if (sameFormat(samples.format, to)) {
        if (!samples.bytes.empty())
            std::memcpy(out, samples.bytes.data(), samples.bytes.size());
        return;
    }
    withFrames(samples, to, out, [&](const auto &in, const auto &output) { convertFrames(samples, to, in, output); });
}

void convert(Samples &samples, const Format &to) {
    if (sameFormat(samples.format, to))
        return;
    std::vector<uint8_t> out(convertedSize(samples, to));
    convertInto(samples, to, out.data());
    samples.bytes = std::move(out);
    samples.format = Format{to.rate, to.bits == 8 ? 8 : 16, to.channels == 1 ? 1 : 2};
}

} // namespace wave
