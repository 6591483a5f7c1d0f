// Pixel stores in memory, with SSE2 fills and copies (these i386 binaries only ever run on x86-64
// processors, which all have SSE2), copies in 32-byte moves on processors with AVX and in 8-byte
// moves under a translating emulator.
#include "pixels.h"

#include "../system/cpu.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace pf {
namespace {

// Rows start on 16-byte boundaries; no store may exceed this many bytes.
constexpr int64_t MAX_BYTES = 1LL << 30;
// Image sizes go up to 65535 pixels a side (within the byte limit).
constexpr int MAX_SIDE = 65535;

int bytesPerPixel(const PixelFormat &f) {
    return f.bits / 8;
}

void fillRow32(uint32_t *p, int n, uint32_t v) {
    __m128i pattern = _mm_set1_epi32(static_cast<int>(v));
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 15)) {
        *p++ = v;
        --n;
    }
    for (; n >= 16; n -= 16, p += 16) {
        _mm_store_si128(reinterpret_cast<__m128i *>(p), pattern);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 4), pattern);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 8), pattern);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 12), pattern);
    }
    for (; n >= 4; n -= 4, p += 4)
        _mm_store_si128(reinterpret_cast<__m128i *>(p), pattern);
    while (n-- > 0)
        *p++ = v;
}

void fillRow16(uint16_t *p, int n, uint16_t v) {
    if (n > 0 && (reinterpret_cast<uintptr_t>(p) & 2)) {
        *p++ = v;
        --n;
    }
    fillRow32(reinterpret_cast<uint32_t *>(p), n / 2, v | static_cast<uint32_t>(v) << 16);
    if (n & 1)
        p[n - 1] = v;
}

void fillRow24(uint8_t *p, int n, uint32_t v) {
    uint8_t b0 = static_cast<uint8_t>(v), b1 = static_cast<uint8_t>(v >> 8), b2 = static_cast<uint8_t>(v >> 16);
    for (int i = 0; i < n; ++i, p += 3) {
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
    }
}

// Vector compare of 16- or 32-bit pixels with the key.
__m128i splat(uint32_t key) {
    return _mm_set1_epi32(static_cast<int>(key));
}
__m128i splat(uint16_t key) {
    return _mm_set1_epi16(static_cast<short>(key));
}
__m128i equal(__m128i a, __m128i b, uint32_t) {
    return _mm_cmpeq_epi32(a, b);
}
__m128i equal(__m128i a, __m128i b, uint16_t) {
    return _mm_cmpeq_epi16(a, b);
}

// Copies n pixels, leaving out those equal to the key; sixteen bytes at a time.
template <typename T>
void keyedRow(T *d, const T *s, int n, T key) {
    constexpr int PER_VECTOR = 16 / sizeof(T);
    const __m128i k = splat(key);
    for (; n >= PER_VECTOR; n -= PER_VECTOR, d += PER_VECTOR, s += PER_VECTOR) {
        __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        __m128i skip = equal(src, k, key);
        int bits = _mm_movemask_epi8(skip);
        if (bits == 0xFFFF)
            continue;
        if (bits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), src);
            continue;
        }
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                         _mm_or_si128(_mm_and_si128(skip, dst), _mm_andnot_si128(skip, src)));
    }
    for (; n > 0; --n, ++d, ++s)
        if (*s != key)
            *d = *s;
}

void keyedRow24(uint8_t *d, const uint8_t *s, int n, uint32_t key) {
    for (int i = 0; i < n; ++i, d += 3, s += 3) {
        uint32_t v = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16;
        if (v != (key & 0xFFFFFF)) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

// Copies n bytes (sizeof(T) <= n <= 2 sizeof(T)) between places that do not overlap, as two pieces
// of T that may overlap.
template <typename T>
inline void copyEnds(uint8_t *d, const uint8_t *s, size_t n) {
    T a, b;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies 0 < n < 8 bytes between places that do not overlap.
inline void copyShort(uint8_t *d, const uint8_t *s, size_t n) {
    if (n >= 4)
        copyEnds<uint32_t>(d, s, n);
    else if (n >= 2)
        copyEnds<uint16_t>(d, s, n);
    else
        *d = *s;
}

inline void copy8(uint8_t *d, const uint8_t *s) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
}

// Copies n > 0 bytes between places that do not overlap. The runs of a sprite's row are short,
// mostly below a hundred bytes: inline, sixteen bytes at a time and one last sixteen ending at
// the run's end (it may overlap the one before; shorter runs likewise with two pieces of 8, 4 or
// 2 bytes), they cost a fraction of a call to the C library's memcpy each.
inline void copy16(uint8_t *d, const uint8_t *s) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
}

inline void copyRun(uint8_t *d, const uint8_t *s, size_t n) {
    if (n >= 16) {
        // Up to 128 bytes in straight lines from both ends (no loop whose count changes from run
        // to run); longer ones sixteen bytes at a time.
        if (n <= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16), b);
            return;
        }
        if (n <= 64) {
            copy16(d, s);
            copy16(d + 16, s + 16);
            copy16(d + n - 32, s + n - 32);
            copy16(d + n - 16, s + n - 16);
            return;
        }
        if (n <= 128) {
            copy16(d, s);
            copy16(d + 16, s + 16);
            copy16(d + 32, s + 32);
            copy16(d + 48, s + 48);
            copy16(d + n - 64, s + n - 64);
            copy16(d + n - 48, s + n - 48);
            copy16(d + n - 32, s + n - 32);
            copy16(d + n - 16, s + n - 16);
            return;
        }
        const uint8_t *sLast = s + n - 16;
        uint8_t *dLast = d + n - 16;
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sLast));
        for (; s < sLast; s += 16, d += 16)
            copy16(d, s);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dLast), last);
        return;
    }
    if (n >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + n - 8));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), a);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n - 8), b);
        return;
    }
    copyShort(d, s, n);
}

// Copies n > 0 bytes: short spans (a sprite's runs and rows) inline, long ones (wide sprites,
// backgrounds, whole buffers) through the C library, which moves large blocks faster.
struct NarrowMoves {
    static void span(uint8_t *d, const uint8_t *s, size_t n) {
        constexpr size_t SHORT_SPAN = 256;
        if (n <= SHORT_SPAN)
            copyRun(d, s, n);
        else
            std::memcpy(d, s, n);
    }
};

// Copies n > 0 bytes in 8-byte moves, four to a loop step, and one last 8 ending at the end (it
// may overlap the one before). For a translating emulator, which turns an 8-byte move into one
// host load and store but runs 16- and 32-byte moves (and the C library's memcpy, made of them)
// through slower paths of its own: there these copy a sprite's rows fastest.
struct EightByteMoves {
    static void span(uint8_t *d, const uint8_t *s, size_t n) {
        if (n < 8) {
            copyShort(d, s, n);
            return;
        }
        const uint8_t *sLast = s + n - 8;
        uint8_t *dLast = d + n - 8;
        for (; s + 32 <= sLast; s += 32, d += 32) {
            copy8(d, s);
            copy8(d + 8, s + 8);
            copy8(d + 16, s + 16);
            copy8(d + 24, s + 24);
        }
        for (; s < sLast; s += 8, d += 8)
            copy8(d, s);
        copy8(dLast, sLast);
    }
};

// The same with 32-byte moves, on processors that have them (AVX): half the moves of the above,
// and sprites' runs of up to 2 kilobytes inline (up to 256 bytes in straight lines from both
// ends, longer ones in a loop of aligned stores), where a call to the C library for each run of a
// sprite's rows would cost more than the moves; longer spans through the C library.
__attribute__((target("avx"))) inline void copy32(uint8_t *d, const uint8_t *s) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
}

struct WideMoves {
    __attribute__((target("avx"))) static void span(uint8_t *d, const uint8_t *s, size_t n) {
        constexpr size_t SHORT_SPAN = 2048;
        if (n < 32) {
            copyRun(d, s, n);
            return;
        }
        if (n <= 64) {
            copy32(d, s);
            copy32(d + n - 32, s + n - 32);
            return;
        }
        if (n <= 128) {
            copy32(d, s);
            copy32(d + 32, s + 32);
            copy32(d + n - 64, s + n - 64);
            copy32(d + n - 32, s + n - 32);
            return;
        }
        if (n <= 256) {
            for (int i = 0; i < 4; ++i)
                copy32(d + 32 * i, s + 32 * i);
            for (int i = 4; i > 0; --i)
                copy32(d + n - 32 * i, s + n - 32 * i);
            return;
        }
        if (n > SHORT_SPAN) {
            std::memcpy(d, s, n);
            return;
        }
        // Between the first and the last 32 bytes (stored last, unaligned) the stores are aligned,
        // so that none of them splits across two cache lines, four to a loop step with the loads
        // ahead of the stores: a 128-pixel sprite's rows copy about a tenth faster than with
        // unaligned moves one after the other.
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + n - 32));
        uint8_t *dLast = d + n - 32;
        const size_t skew = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
        uint8_t *to = d + skew;
        const uint8_t *from = s + skew;
        for (; to + 128 <= dLast; to += 128, from += 128) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 32));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 64));
            const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 96));
            _mm256_store_si256(reinterpret_cast<__m256i *>(to), a);
            _mm256_store_si256(reinterpret_cast<__m256i *>(to + 32), b);
            _mm256_store_si256(reinterpret_cast<__m256i *>(to + 64), c);
            _mm256_store_si256(reinterpret_cast<__m256i *>(to + 96), e);
        }
        for (; to < dLast; to += 32, from += 32)
            _mm256_store_si256(reinterpret_cast<__m256i *>(to),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dLast), last);
    }
};

// Copies the runs of `rows` rows of a source onto the destination: `runs` holds the left and
// right (exclusive) byte offsets of each run, rows after each other, `rowEnd[y]` the index where
// row y's runs end. Only bytes from `left` to `right` of each source row count (with `Clipped`
// false they are the whole row, and the runs are taken as they are); destination row y starts
// where source byte `left` of row y goes. Everything the loop needs stays in locals: stores
// through byte pointers could alias any field the compiler would otherwise read again.
template <bool Clipped, typename Moves>
inline void copyRunsWith(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s, ptrdiff_t sPitch, const int *run,
                         const int *runs, const int *rowEnd, int rows, int left, int right) {
    for (int y = 0; y < rows; ++y, d += dPitch, s += sPitch) {
        const int *end = runs + rowEnd[y];
        for (; run < end; run += 2) {
            if (!Clipped) {
                Moves::span(d + run[0], s + run[0], static_cast<size_t>(run[1] - run[0]));
                continue;
            }
            const int l = run[0] > left ? run[0] : left;
            const int r = run[1] < right ? run[1] : right;
            if (l < r)
                Moves::span(d + (l - left), s + l, static_cast<size_t>(r - l));
        }
    }
}

// Copies `rows` rows of `bytes` bytes each.
template <typename Moves>
inline void copyRowsWith(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s, ptrdiff_t sPitch, size_t bytes, int rows) {
    for (int y = 0; y < rows; ++y, d += dPitch, s += sPitch)
        Moves::span(d, s, bytes);
}

// The kind of moves in use, and each loop once for each kind. The wide ones are compiled for AVX,
// with the moves inlined into them (flatten), and called only where the processor has it.
bool haveAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
MoveSize moves = fastestMoveSize();

template <bool Clipped>
__attribute__((target("avx"), flatten)) void copyRunsWide(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s,
                                                          ptrdiff_t sPitch, const int *run, const int *runs,
                                                          const int *rowEnd, int rows, int left, int right) {
    copyRunsWith<Clipped, WideMoves>(d, dPitch, s, sPitch, run, runs, rowEnd, rows, left, right);
}

template <bool Clipped>
void copyRuns(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s, ptrdiff_t sPitch, const int *run, const int *runs,
              const int *rowEnd, int rows, int left, int right) {
    switch (moves) {
    case MoveSize::ThirtyTwo:
        copyRunsWide<Clipped>(d, dPitch, s, sPitch, run, runs, rowEnd, rows, left, right);
        break;
    case MoveSize::Sixteen:
        copyRunsWith<Clipped, NarrowMoves>(d, dPitch, s, sPitch, run, runs, rowEnd, rows, left, right);
        break;
    case MoveSize::Eight:
        copyRunsWith<Clipped, EightByteMoves>(d, dPitch, s, sPitch, run, runs, rowEnd, rows, left, right);
        break;
    }
}

__attribute__((target("avx"), flatten)) void copyRowsWide(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s,
                                                          ptrdiff_t sPitch, size_t bytes, int rows) {
    copyRowsWith<WideMoves>(d, dPitch, s, sPitch, bytes, rows);
}

void copyRows(uint8_t *d, ptrdiff_t dPitch, const uint8_t *s, ptrdiff_t sPitch, size_t bytes, int rows) {
    switch (moves) {
    case MoveSize::ThirtyTwo:
        copyRowsWide(d, dPitch, s, sPitch, bytes, rows);
        break;
    case MoveSize::Sixteen:
        copyRowsWith<NarrowMoves>(d, dPitch, s, sPitch, bytes, rows);
        break;
    case MoveSize::Eight:
        copyRowsWith<EightByteMoves>(d, dPitch, s, sPitch, bytes, rows);
        break;
    }
}

bool overlaps(const PixelRect &a, const PixelRect &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

MoveSize fastestMoveSize() {
    if (runsUnderEmulator())
        return MoveSize::Eight;
    return haveAvx() ? MoveSize::ThirtyTwo : MoveSize::Sixteen;
}

MoveSize useMoves(MoveSize wanted) {
    moves = wanted == MoveSize::ThirtyTwo && !haveAvx() ? MoveSize::Sixteen : wanted;
    return moves;
}

PixelStore::PixelStore(int width, int height, const PixelFormat &format, uint8_t *pixels, int pitch)
    : w(width), h(height), fmt(format), pixels(pixels), rowBytes(pitch) {
}

struct PixelStore::OpaqueRuns {
    uint32_t key = 0;
    uint32_t changes = 0;
    bool worthIt = false;
    std::vector<int> rowStart; // row y's runs are runs[rowStart[y]] up to runs[rowStart[y + 1]]
    std::vector<int> runs;     // left, right (exclusive) of each run, in bytes from the row's start
};

inline const PixelStore::OpaqueRuns *PixelStore::opaqueRuns(uint32_t key) const {
    if (runs && runs->key == key && runs->changes == changes)
        return runs->worthIt ? runs : nullptr;
    return findOpaqueRuns(key);
}

const PixelStore::OpaqueRuns *PixelStore::findOpaqueRuns(uint32_t key) const {
    if (!runs)
        runs = new (std::nothrow) OpaqueRuns;
    if (!runs)
        return nullptr;
    runs->key = key;
    runs->changes = changes;
    runs->rowStart.assign(1, 0);
    runs->runs.clear();
    // Runs pay while there are few of them: at most one per eight pixels.
    const size_t most = static_cast<size_t>(w) * h / 8 * 2;
    runs->worthIt = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = pixels + static_cast<ptrdiff_t>(y) * rowBytes;
        int x = 0;
        while (x < w) {
            auto at = [&](int i) -> uint32_t {
                switch (fmt.bits) {
                case 32:
                    return reinterpret_cast<const uint32_t *>(row)[i];
                case 16:
                    return reinterpret_cast<const uint16_t *>(row)[i];
                default:
                    return row[3 * i] | static_cast<uint32_t>(row[3 * i + 1]) << 8 |
                           static_cast<uint32_t>(row[3 * i + 2]) << 16;
                }
            };
            const uint32_t k = fmt.bits == 32 ? key : fmt.bits == 16 ? key & 0xFFFF : key & 0xFFFFFF;
            while (x < w && at(x) == k)
                ++x;
            if (x == w)
                break;
            int left = x;
            while (x < w && at(x) != k)
                ++x;
            runs->runs.push_back(left * (fmt.bits / 8));
            runs->runs.push_back(x * (fmt.bits / 8));
            if (runs->runs.size() > most)
                return nullptr;
        }
        runs->rowStart.push_back(static_cast<int>(runs->runs.size()));
    }
    runs->worthIt = true;
    return runs;
}

Result<PixelStore *> PixelStore::create(int width, int height, const PixelFormat &format) {
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE ||
        (format.bits != 16 && format.bits != 24 && format.bits != 32))
        return Status::InvalidArgument;
    int64_t pitch = (static_cast<int64_t>(width) * bytesPerPixel(format) + 15) & ~15LL;
    int64_t bytes = pitch * height;
    if (bytes > MAX_BYTES)
        return Status::OutOfMemory;
    void *memory = std::aligned_alloc(16, static_cast<size_t>(bytes));
    if (!memory)
        return Status::OutOfMemory;
    std::memset(memory, 0, static_cast<size_t>(bytes));
    auto *store =
        new (std::nothrow) PixelStore(width, height, format, static_cast<uint8_t *>(memory), static_cast<int>(pitch));
    if (!store) {
        std::free(memory);
        return Status::OutOfMemory;
    }
    return store;
}

PixelStore::~PixelStore() {
    std::free(pixels);
    delete runs;
}

void PixelStore::fill(const PixelRect &r, uint32_t value) {
    ++changes;
    int n = r.width();
    if (n <= 0 || r.height() <= 0)
        return;
    const int bpp = bytesPerPixel(fmt);
    uint8_t *row = pixels + static_cast<ptrdiff_t>(r.top) * rowBytes;
    // A value whose bytes are all alike (black, white) is the C library's memset, in one run when
    // the rows follow each other without a gap.
    uint8_t low = static_cast<uint8_t>(value);
    uint32_t pattern = fmt.bits == 16 ? value & 0xFFFF : value & 0xFFFFFF;
    uint32_t alike = fmt.bits == 16 ? low * 0x0101u : low * 0x010101u;
    if (fmt.bits == 32)
        pattern = value, alike = low * 0x01010101u;
    if (pattern == alike) {
        if (r.left == 0 && r.right == w && rowBytes == w * bpp) {
            std::memset(row, low, static_cast<size_t>(rowBytes) * r.height());
            return;
        }
        for (int y = r.top; y < r.bottom; ++y, row += rowBytes)
            std::memset(row + r.left * bpp, low, static_cast<size_t>(n) * bpp);
        return;
    }
    if (fmt.bits == 32 && r.left == 0 && r.right == w && rowBytes == w * bpp) {
        fillRow32(reinterpret_cast<uint32_t *>(row), w * r.height(), value);
        return;
    }
    for (int y = r.top; y < r.bottom; ++y, row += rowBytes) {
        switch (fmt.bits) {
        case 32:
            fillRow32(reinterpret_cast<uint32_t *>(row) + r.left, n, value);
            break;
        case 16:
            fillRow16(reinterpret_cast<uint16_t *>(row) + r.left, n, static_cast<uint16_t>(value));
            break;
        default:
            fillRow24(row + r.left * 3, n, value);
            break;
        }
    }
}

void PixelStore::copy(const PixelRect &to, const PixelStore &source, const PixelRect &from, bool keyed, uint32_t key) {
    if (to.width() <= 0 || to.height() <= 0 || from.width() <= 0 || from.height() <= 0)
        return;
    if (&source == this && overlaps(to, from)) {
        // Within one store the source is taken whole before anything is written.
        PixelStore *copyOf = *create(from.width(), from.height(), fmt);
        if (!copyOf)
            return;
        copyOf->copy({0, 0, from.width(), from.height()}, *this, from, false, 0);
        copy(to, *copyOf, {0, 0, from.width(), from.height()}, keyed, key);
        delete copyOf;
        return;
    }
    ++changes;
    const int bpp = bytesPerPixel(fmt);
    const int n = to.width();
    if (to.width() == from.width() && to.height() == from.height()) {
        if (keyed) {
            if (const OpaqueRuns *r = source.opaqueRuns(key)) {
                // Only the runs: no pixel is compared with the key again.
                const int *rowStart = r->rowStart.data() + from.top;
                uint8_t *d = pixels + static_cast<ptrdiff_t>(to.top) * rowBytes + to.left * bpp;
                const uint8_t *s = source.pixels + static_cast<ptrdiff_t>(from.top) * source.rowBytes;
                const int *run = r->runs.data() + rowStart[0];
                if (from.left == 0 && from.right == source.w)
                    copyRuns<false>(d, rowBytes, s, source.rowBytes, run, r->runs.data(), rowStart + 1, to.height(), 0,
                                    from.right * bpp);
                else
                    copyRuns<true>(d, rowBytes, s, source.rowBytes, run, r->runs.data(), rowStart + 1, to.height(),
                                   from.left * bpp, from.right * bpp);
                return;
            }
        }
        if (!keyed) {
            copyRows(pixels + static_cast<ptrdiff_t>(to.top) * rowBytes + to.left * bpp, rowBytes,
                     source.pixels + static_cast<ptrdiff_t>(from.top) * source.rowBytes + from.left * bpp,
                     source.rowBytes, static_cast<size_t>(n) * bpp, to.height());
            return;
        }
        for (int y = 0; y < to.height(); ++y) {
            uint8_t *d = pixels + static_cast<ptrdiff_t>(to.top + y) * rowBytes + to.left * bpp;
            const uint8_t *s = source.pixels + static_cast<ptrdiff_t>(from.top + y) * source.rowBytes + from.left * bpp;
            if (bpp == 4)
                keyedRow(reinterpret_cast<uint32_t *>(d), reinterpret_cast<const uint32_t *>(s), n, key);
            else if (bpp == 2)
                keyedRow(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s), n,
                         static_cast<uint16_t>(key));
            else
                keyedRow24(d, s, n, key);
        }
        return;
    }
    // Stretching: the nearest source pixel of each destination pixel's centre.
    std::vector<int> columns(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x)
        columns[static_cast<size_t>(x)] =
            from.left +
            static_cast<int>((static_cast<int64_t>(2 * x + 1) * from.width()) / (2 * static_cast<int64_t>(n)));
    for (int y = 0; y < to.height(); ++y) {
        int sy = from.top + static_cast<int>((static_cast<int64_t>(2 * y + 1) * from.height()) /
                                             (2 * static_cast<int64_t>(to.height())));
        uint8_t *d = pixels + static_cast<ptrdiff_t>(to.top + y) * rowBytes + to.left * bpp;
        const uint8_t *s = source.pixels + static_cast<ptrdiff_t>(sy) * source.rowBytes;
        for (int x = 0; x < n; ++x, d += bpp) {
            const uint8_t *p = s + columns[static_cast<size_t>(x)] * bpp;
            if (bpp == 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                if (!keyed || v != key)
                    std::memcpy(d, &v, 4);
            } else if (bpp == 2) {
                uint16_t v;
                std::memcpy(&v, p, 2);
                if (!keyed || v != static_cast<uint16_t>(key))
                    std::memcpy(d, &v, 2);
            } else {
                uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
                if (!keyed || v != (key & 0xFFFFFF))
                    std::memcpy(d, p, 3);
            }
        }
    }
}

} // namespace pf
