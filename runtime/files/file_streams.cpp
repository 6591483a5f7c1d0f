// File streams: files opened for reading, writing or both, read and written as raw
// little-endian values, CR LF lines and length-prefixed strings.
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/files/files.h"

#include <emmintrin.h>

#include <cstring>
#include <memory>

namespace {

// The first LF or CR in [p, end), or end; sixteen bytes at a time.
const char *findLineEnd(const char *p, const char *end) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (hits)
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
    while (p != end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// ---- file streams ----

// A buffered binary stream over one open file. Once a read runs out of data, a look at the next
// byte finds the end, or a write fails, the stream is "stuck" for good: reads give 0 or "", writes
// are dropped.
//
// One buffer serves both directions: it holds either read-ahead bytes or pending writes. Switching
// direction puts the descriptor back at the logical position, so reads and writes may follow each
// other on a read-write stream without a seek between them.
class FileStream final : public RtResource {
public:
    static constexpr uint32_t TAG = 0x46494C45; // "FILE"
    static constexpr const char *INVALID = "Not a valid file";

    FileStream(int fd, bool readable, bool writable) : RtResource(TAG), fd(fd), readable(readable), writable(writable) {
    }
    ~FileStream() override {
        flushWrites();
        pf::closeFile(fd);
    }

    bool good() const {
        return !ended && !failed;
    }

    int64_t position() const {
        return fdPos - static_cast<int64_t>(readEnd - readPos) + static_cast<int64_t>(pending);
    }

    int64_t seek(int64_t offset) {
        flushWrites();
        dropReadAhead();
        if (pf::seekFile(fd, offset) != pf::Status::Ok)
            return -1; // a failed seek leaves the position as it was
        fdPos = offset;
        return offset;
    }

    // The next byte without taking it, or -1 (the end is then reached).
    int peek() {
        if (!good() || !available())
            return -1;
        return static_cast<uint8_t>(buffer[readPos]);
    }

    // Takes up to `count` bytes; fewer only when the end was reached.
    size_t read(void *to, size_t count) {
        auto *p = static_cast<char *>(to);
        size_t done = 0;
        while (done < count && good() && available()) {
            size_t n = std::min(count - done, readEnd - readPos);
            memcpy(p + done, &buffer[readPos], n);
            readPos += n;
            done += n;
        }
        return done;
    }

    // Reads a little-endian value of `width` bytes; bytes that are not there stay 0.
    uint32_t readValue(size_t width) {
        uint8_t bytes[4] = {0, 0, 0, 0};
        if (read(bytes, width) < width)
            failed = true;
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    // One text line: up to LF, CR or CR LF (not included) or the end of the file.
    std::string readLine() {
        std::string line;
        while (good() && available()) {
            const char *start = &buffer[readPos];
            const char *end = &buffer[readEnd];
            const char *p = findLineEnd(start, end);
            line.append(start, p);
            readPos += static_cast<size_t>(p - start);
            if (p == end)
                continue;
            ++readPos;
            if (*p == '\r' && peek() == '\n')
                ++readPos;
            break;
        }
        return line;
    }

    // `count` bytes, or what there is of them when the file ends first. The string grows with the
    // bytes actually read, so a stated length never decides how much memory is taken.
    std::string readBytes(size_t count) {
        std::string s;
        while (s.size() < count && good() && available()) {
            size_t n = std::min(count - s.size(), readEnd - readPos);
            s.append(&buffer[readPos], n);
            readPos += n;
        }
        if (s.size() < count)
            failed = true;
        return s;
    }

    void write(const void *from, size_t count) {
        if (!good())
            return;
        if (!writable) {
            failed = true;
            return;
        }
        dropReadAhead();
        if (!good())
            return;
        allocate();
        auto *p = static_cast<const char *>(from);
        if (pending + count > BUFFER_SIZE) {
            flushWrites();
            if (!good())
                return;
            if (count >= BUFFER_SIZE) {
                if (pf::writeFile(fd, p, count) == pf::Status::Ok)
                    fdPos += static_cast<int64_t>(count);
                else
                    brokenStream();
                return;
            }
        }
        memcpy(&buffer[pending], p, count);
        pending += count;
    }

private:
    static constexpr size_t BUFFER_SIZE = 1 << 16;

    void allocate() {
        if (!buffer)
            buffer.reset(new char[BUFFER_SIZE]);
    }

    // True when a byte is ready in the buffer, reading more if needed; at the end of the file (or
    // on a stream that cannot be read) the stream is stuck.
    bool available() {
        if (readPos != readEnd)
            return true;
        if (pending)
            flushWrites();
        if (!good())
            return false;
        if (!readable) {
            ended = failed = true;
            return false;
        }
        allocate();
        pf::Result<size_t> n = pf::readFile(fd, buffer.get(), BUFFER_SIZE);
        if (!n || *n == 0) {
            ended = true;
            if (!n)
                brokenStream();
            readPos = readEnd = 0;
            return false;
        }
        readPos = 0;
        readEnd = *n;
        fdPos += static_cast<int64_t>(*n);
        return true;
    }

    // Forgets the read-ahead and puts the descriptor back where the program is.
    void dropReadAhead() {
        if (readEnd != readPos) {
            int64_t logical = fdPos - static_cast<int64_t>(readEnd - readPos);
            if (pf::seekFile(fd, logical) == pf::Status::Ok)
                fdPos = logical;
            else
                brokenStream();
        }
        readPos = readEnd = 0;
    }

    void flushWrites() {
        if (!pending)
            return;
        if (pf::writeFile(fd, buffer.get(), pending) == pf::Status::Ok)
            fdPos += static_cast<int64_t>(pending);
        else
            brokenStream();
        pending = 0;
    }

public:
    // Marks the stream stuck, as a failed read does.
    void fail() {
        failed = true;
    }

private:
    // A read or write that the system refused: the stream is stuck; the position is taken from the
    // descriptor again, since part of a write may have gone through.
    void brokenStream() {
        failed = true;
        if (pf::Result<int64_t> offset = pf::fileOffset(fd))
            fdPos = *offset;
        readPos = readEnd = 0;
    }

    int fd;
    bool readable, writable;
    bool ended = false, failed = false;
    std::unique_ptr<char[]> buffer;
    size_t readPos = 0, readEnd = 0; // read-ahead: buffer[readPos, readEnd)
    size_t pending = 0;              // writes not yet handed to the system: buffer[0, pending)
    int64_t fdPos = 0;               // the descriptor's own offset
};

int32_t openStream(RtString *name, pf::OpenMode mode) {
    pf::Result<int> fd = pf::openFile(takeText(name), mode);
    if (!fd)
        return 0;
    return handleOf(new FileStream(*fd, mode != pf::OpenMode::Write, mode != pf::OpenMode::Read));
}

int32_t openFile(RtString *name) {
    return openStream(name, pf::OpenMode::ReadWrite);
}

int32_t readFile(RtString *name) {
    return openStream(name, pf::OpenMode::Read);
}

int32_t writeFile(RtString *name) {
    return openStream(name, pf::OpenMode::Write);
}

void closeFile(int32_t file) {
    delete resources().check<FileStream>(file);
}

int32_t filePos(int32_t file) {
    return static_cast<int32_t>(resources().check<FileStream>(file)->position());
}

int32_t eof(int32_t file) {
    return resources().check<FileStream>(file)->peek() < 0 ? 1 : 0;
}

int32_t seekFile(int32_t file, int32_t pos) {
    return static_cast<int32_t>(resources().check<FileStream>(file)->seek(pos));
}

int32_t readByte(int32_t file) {
    return static_cast<int32_t>(resources().check<FileStream>(file)->readValue(1));
}

int32_t readShort(int32_t file) {
    return static_cast<int32_t>(resources().check<FileStream>(file)->readValue(2));
}

int32_t readInt(int32_t file) {
    return static_cast<int32_t>(resources().check<FileStream>(file)->readValue(4));
}

float readFloat(int32_t file) {
    uint32_t bits = resources().check<FileStream>(file)->readValue(4);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

RtString *readLine(int32_t file) {
    return newString(resources().check<FileStream>(file)->readLine());
}

// A length-prefixed string. A negative stated length names no string: the result is "" and the
// stream is stuck. A length beyond the end of the file gives the bytes that are there (and the
// stream is stuck, as for any read that runs out of data).
RtString *readString(int32_t file) {
    FileStream *f = resources().check<FileStream>(file);
    auto length = static_cast<int32_t>(f->readValue(4));
    if (length < 0) {
        f->fail();
        return newString();
    }
    if (length == 0)
        return newString();
    return newString(f->readBytes(static_cast<size_t>(length)));
}

void writeValue(int32_t file, uint32_t value, size_t width) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    resources().check<FileStream>(file)->write(bytes, width);
}

void writeByte(int32_t file, int32_t value) {
    writeValue(file, static_cast<uint32_t>(value), 1);
}

void writeShort(int32_t file, int32_t value) {
    writeValue(file, static_cast<uint32_t>(value), 2);
}

void writeInt(int32_t file, int32_t value) {
    writeValue(file, static_cast<uint32_t>(value), 4);
}

void writeFloat(int32_t file, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    writeValue(file, bits, 4);
}

void writeLine(int32_t file, RtString *text) {
    std::string line = takeText(text);
    FileStream *f = resources().check<FileStream>(file);
    line += "\r\n";
    f->write(line.data(), line.size());
}

void writeString(int32_t file, RtString *text) {
    std::string s = takeText(text);
    FileStream *f = resources().check<FileStream>(file);
    uint32_t n = static_cast<uint32_t>(s.size());
    uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 24)};
    f->write(length, 4);
    f->write(s.data(), s.size());
}

void registerCommands() {
    KV_REGISTER("%OpenFile$filename", openFile);
    KV_REGISTER("%ReadFile$filename", readFile);
    KV_REGISTER("%WriteFile$filename", writeFile);
    KV_REGISTER("CloseFile%file", closeFile);
    KV_REGISTER("%FilePos%file", filePos);
    KV_REGISTER("%Eof%file", eof);
    KV_REGISTER("%SeekFile%file%pos", seekFile);
    KV_REGISTER("%ReadByte%file", readByte);
    KV_REGISTER("%ReadShort%file", readShort);
    KV_REGISTER("%ReadInt%file", readInt);
    KV_REGISTER("#ReadFloat%file", readFloat);
    KV_REGISTER("$ReadLine%file", readLine);
    KV_REGISTER("$ReadString%file", readString);
    KV_REGISTER("WriteByte%file%byte", writeByte);
    KV_REGISTER("WriteShort%file%short", writeShort);
    KV_REGISTER("WriteInt%file%int", writeInt);
    KV_REGISTER("WriteFloat%file#float", writeFloat);
    KV_REGISTER("WriteLine%file$string", writeLine);
    KV_REGISTER("WriteString%file$string", writeString);
}

} // namespace

extern const Module fileStreamsModule = {.name = "file streams", .registerCommands = registerCommands};
