// The WAV reader and the sample conversion.
#include "runtime/audio/wave.h"

#include "platform/files/files.h"
#include "platform/system/bytes.h"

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

private:
    const uint8_t *p, *end;
};

class FileSource final : public Source {
public:
    explicit FileSource(int fd) : fd(fd) {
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
                long n = pf::readFile(fd, to + done, count - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            } else if (!fill()) {
                break;
            }
        }
        return done;
    }
    void skip(uint64_t count) override {
        uint64_t inBuffer = filled - pos;
        if (count <= inBuffer) {
            pos += static_cast<size_t>(count);
            return;
        }
        // Past the buffer: move the descriptor (beyond the end is allowed: the next read finds it).
        int64_t here = pf::fileOffset(fd);
        pos = filled = 0;
        if (here >= 0)
            pf::seekFile(fd, here + static_cast<int64_t>(count - inBuffer));
    }
    bool atEnd() override {
        return pos == filled && !fill();
    }

private:
    // False at the end of the file or on an error.
    bool fill() {
        long n = pf::readFile(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pos = 0;
        filled = static_cast<size_t>(n);
        return true;
    }

    int fd;
    uint8_t buffer[65536];
    size_t pos = 0, filled = 0;
};

// The largest sample memory a sound may hold (its length is a signed 32-bit number).
constexpr uint64_t MAX_BYTES = std::numeric_limits<int32_t>::max();

// Reads up to `size` bytes of a data chunk: the memory grows with the bytes that are there, so a
// chunk that claims more than the file holds costs only what the file holds.
void readChunk(Source &src, uint64_t size, std::vector<uint8_t> &bytes) {
    bytes.clear();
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

// ---- conversion steps ----

std::vector<uint8_t> widenBytes(const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out(in.size() * 2);
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (size_t i = 0; i < in.size(); ++i)
        o[i] = static_cast<int16_t>(in[i] * 257 - 32768);
    return out;
}

std::vector<uint8_t> monoToStereo(const std::vector<uint8_t> &in) {
    size_t samples = in.size() / 2;
    std::vector<uint8_t> out(samples * 4);
    auto *s = reinterpret_cast<const int16_t *>(in.data());
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (size_t i = 0; i < samples; ++i)
        o[2 * i] = o[2 * i + 1] = s[i];
    return out;
}

// Rate conversion of 16-bit stereo frames, every operation rounded to single precision (the SSE
// unit rounds each one; the x87 unit would depend on its precision setting).
__attribute__((target("sse2,fpmath=sse"))) std::vector<uint8_t> resample(const std::vector<uint8_t> &in, int from,
                                                                         int to) {
    uint32_t d = static_cast<uint32_t>(in.size() / 4);
    float frames = static_cast<float>(to) / static_cast<float>(from) * static_cast<float>(d);
    if (!(frames < 4294967296.0f) || static_cast<uint64_t>(frames) * 4 > MAX_BYTES)
        throw std::bad_alloc();
    uint32_t m = static_cast<uint32_t>(frames);
    std::vector<uint8_t> out(static_cast<size_t>(m) * 4);
    if (m == 0 || d == 0)
        return out;
    auto *s = reinterpret_cast<const int16_t *>(in.data());
    auto *o = reinterpret_cast<int16_t *>(out.data());
    float e = static_cast<float>(d) / static_cast<float>(m);
    float p = e * 0.5f;
    for (uint32_t i = 0; i < m; ++i, p += e) {
        uint32_t k = static_cast<uint32_t>(p);
        float f = p - static_cast<float>(k);
        // Rounding may carry the position past the last frame: it stays on the last frame.
        if (k > d - 1)
            k = d - 1;
        uint32_t next = k < d - 1 ? k + 1 : k;
        for (int c = 0; c < 2; ++c) {
            float a = s[2 * k + c], b = s[2 * next + c];
            o[2 * i + c] = static_cast<int16_t>(static_cast<int32_t>(a + f * (b - a)));
        }
    }
    return out;
}

std::vector<uint8_t> keepLeft(const std::vector<uint8_t> &in) {
    size_t frames = in.size() / 4;
    std::vector<uint8_t> out(frames * 2);
    auto *s = reinterpret_cast<const int16_t *>(in.data());
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (size_t i = 0; i < frames; ++i)
        o[i] = s[2 * i];
    return out;
}

std::vector<uint8_t> narrowSamples(const std::vector<uint8_t> &in) {
    size_t samples = in.size() / 2;
    std::vector<uint8_t> out(samples);
    auto *s = reinterpret_cast<const int16_t *>(in.data());
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint8_t>((s[i] + 32768) / 257);
    return out;
}

} // namespace

ReadResult readFile(const std::string &name, Samples &out) {
    int fd = pf::openFile(name, pf::OpenMode::Read);
    if (fd < 0)
        return ReadResult::Refused;
    auto src = std::make_unique<FileSource>(fd);
    return walk(*src, out);
}

ReadResult readBytes(const uint8_t *bytes, size_t size, Samples &out) {
    MemorySource src(bytes, size);
    return walk(src, out);
}

void convert(Samples &samples, const Format &to) {
    Format &f = samples.format;
    if (f.bits == to.bits && f.channels == to.channels && f.rate == to.rate)
        return;
    if (f.bits == 8) {
        samples.bytes = widenBytes(samples.bytes);
        f.bits = 16;
    }
    if (f.channels == 1) {
        samples.bytes = monoToStereo(samples.bytes);
        f.channels = 2;
    }
    if (f.rate != to.rate) {
        samples.bytes = resample(samples.bytes, f.rate, to.rate);
        f.rate = to.rate;
    }
    if (to.channels == 1) {
        samples.bytes = keepLeft(samples.bytes);
        f.channels = 1;
    }
    if (to.bits == 8) {
        samples.bytes = narrowSamples(samples.bytes);
        f.bits = 8;
    }
}

} // namespace wave
