// Picture files through FreeImage, and the BMP writer.
#include "pictures.h"

#include "../files/files.h"
#include "../system/bytes.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace pf {
namespace {

// The largest picture loaded: 8192 x 8192 pixels.
constexpr uint64_t MAX_PICTURE_PIXELS = 8192ull * 8192ull;

FIBITMAP *dib(void *bitmap) {
    return static_cast<FIBITMAP *>(bitmap);
}

// The type of the file's first `count` bytes, as the decoder sees them.
FREE_IMAGE_FORMAT typeFromContent(const std::string &file, size_t count) {
    uint8_t head[16];
    Result<int> fd = openFile(file, OpenMode::Read);
    if (!fd)
        return FIF_UNKNOWN;
    Result<size_t> read = readFile(*fd, head, count);
    closeFile(*fd);
    size_t got = read ? *read : 0;
    if (got == 0)
        return FIF_UNKNOWN;
    FIMEMORY *memory = FreeImage_OpenMemory(head, static_cast<DWORD>(got));
    if (!memory)
        return FIF_UNKNOWN;
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, static_cast<int>(got));
    FreeImage_CloseMemory(memory);
    return fif;
}

// The type whose extension list holds `extension` as a whole, compared without regard to case.
FREE_IMAGE_FORMAT typeFromExtension(const std::string &extension) {
    if (extension.empty())
        return FIF_UNKNOWN;
    for (int i = 0; i < FreeImage_GetFIFCount(); ++i) {
        const char *list = FreeImage_GetFIFExtensionList(static_cast<FREE_IMAGE_FORMAT>(i));
        if (!list)
            continue;
        const char *p = list;
        while (*p) {
            const char *end = std::strchr(p, ',');
            size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            if (n == extension.size() && strncasecmp(p, extension.c_str(), n) == 0)
                return static_cast<FREE_IMAGE_FORMAT>(i);
            if (!end)
                break;
            p = end + 1;
        }
    }
    return FIF_UNKNOWN;
}

// Brings a decoded bitmap to 24 or 32 bits per pixel of 8-bit channels (16-bit channels keep
// their high bytes); null when it cannot be.
FIBITMAP *standardBitmap(FIBITMAP *bitmap) {
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16) {
        FIBITMAP *standard = FreeImage_ConvertToStandardType(bitmap, TRUE);
        FreeImage_Unload(bitmap);
        bitmap = standard;
        if (!bitmap)
            return nullptr;
    }
    unsigned bpp = FreeImage_GetBPP(bitmap);
    if (FreeImage_GetImageType(bitmap) == FIT_BITMAP && (bpp == 24 || bpp == 32))
        return bitmap;
    FIBITMAP *wide = FreeImage_ConvertTo32Bits(bitmap);
    FreeImage_Unload(bitmap);
    return wide;
}

struct Channel {
    int shift, cut; // bit position in the native value; low bits of the 8-bit value cut off
};

Channel channel(uint32_t mask) {
    Channel c{0, 8};
    if (!mask)
        return c;
    while (!(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    c.cut = bits >= 8 ? 0 : 8 - bits;
    return c;
}

void put(uint32_t value, int n, uint8_t *to) {
    to[0] = static_cast<uint8_t>(value);
    if (n > 1)
        to[1] = static_cast<uint8_t>(value >> 8);
    if (n > 2)
        to[2] = static_cast<uint8_t>(value >> 16);
    if (n > 3)
        to[3] = static_cast<uint8_t>(value >> 24);
}

// False for an uncompressed BMP file that ends before its last row of pixels (the decoder would
// fill the missing rows with black and call it a picture). The last row's padding may be missing.
bool bmpComplete(const std::string &file) {
    uint8_t head[34] = {};
    struct stat st;
    Result<int> fd = openFile(file, OpenMode::Read);
    if (!fd)
        return false;
    Result<size_t> read = readFile(*fd, head, sizeof head);
    bool sized = fstat(*fd, &st) == 0;
    closeFile(*fd);
    if (!read || *read < 26 || !sized)
        return false;
    uint32_t offset = le32(head + 10), headerSize = le32(head + 14);
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (headerSize == 12) { // the old core header: 16-bit sides
        width = le16(head + 18);
        height = le16(head + 20);
        bits = le16(head + 24);
    } else {
        if (*read < sizeof head)
            return false;
        width = static_cast<int32_t>(le32(head + 18));
        height = static_cast<int32_t>(le32(head + 22));
        bits = le16(head + 28);
        compression = le32(head + 30);
    }
    if (compression != 0 && compression != 3) // run-length and embedded pictures: the decoder checks
        return true;
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0 || bits == 0 || bits > 32)
        return true; // the decoder refuses these itself
    int64_t rowBytes = (width * bits + 31) / 32 * 4;
    int64_t lastRow = (width * bits + 7) / 8;
    return static_cast<int64_t>(st.st_size) >= static_cast<int64_t>(offset) + rowBytes * (height - 1) + lastRow;
}

} // namespace

std::unique_ptr<Picture> Picture::load(const std::string &path) {
    const std::string file = resolvePath(path);
    FREE_IMAGE_FORMAT fif = typeFromContent(file, path.size() < 16 ? path.size() : 16);
    if (fif == FIF_UNKNOWN) {
        size_t dot = path.find('.');
        if (dot == std::string::npos)
            return nullptr;
        fif = typeFromExtension(path.substr(dot + 1));
    }
    if (fif != FIF_BMP && fif != FIF_JPEG && fif != FIF_PNG)
        return nullptr;
    if (fif == FIF_BMP && !bmpComplete(file))
        return nullptr;
    // The header first: a file that states a size no picture of a game has (a damaged or hostile
    // one) is refused before the decoder reserves memory for it.
    FIBITMAP *header = FreeImage_Load(fif, file.c_str(), FIF_LOAD_NOPIXELS);
    if (!header)
        return nullptr;
    uint64_t pixels = static_cast<uint64_t>(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (pixels == 0 || pixels > MAX_PICTURE_PIXELS)
        return nullptr;
    FIBITMAP *bitmap = FreeImage_Load(fif, file.c_str(), 0);
    if (!bitmap)
        return nullptr;
    bitmap = standardBitmap(bitmap);
    if (!bitmap)
        return nullptr;
    unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || !FreeImage_GetBits(bitmap)) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    return std::unique_ptr<Picture>(new Picture(bitmap, static_cast<int>(width), static_cast<int>(height)));
}

Picture::~Picture() {
    FreeImage_Unload(dib(bitmap));
}

void Picture::copyTo(PixelStore &store) const {
    const int width = w < store.width() ? w : store.width();
    const int height = h < store.height() ? h : store.height();
    const int step = static_cast<int>(FreeImage_GetBPP(dib(bitmap)) / 8);
    const PixelFormat &f = store.format();
    const int n = f.bits / 8;
    const Channel red = channel(f.red), green = channel(f.green), blue = channel(f.blue);
    const bool xrgb = f.bits == 32 && f.red == 0xFF0000 && f.green == 0xFF00 && f.blue == 0xFF;
    for (int y = 0; y < height; ++y) {
        // The decoder keeps rows bottom-up, each pixel as blue, green, red (and alpha).
        const uint8_t *s = FreeImage_GetScanLine(dib(bitmap), h - 1 - y);
        uint8_t *d = store.bits() + static_cast<ptrdiff_t>(y) * store.pitch();
        if (xrgb) {
            uint32_t *row = reinterpret_cast<uint32_t *>(d);
            for (int x = 0; x < width; ++x, s += step)
                row[x] = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16;
            continue;
        }
        for (int x = 0; x < width; ++x, s += step, d += n) {
            uint32_t v = static_cast<uint32_t>(s[2] >> red.cut) << red.shift |
                         static_cast<uint32_t>(s[1] >> green.cut) << green.shift |
                         static_cast<uint32_t>(s[0] >> blue.cut) << blue.shift;
            put(v, n, d);
        }
    }
}

bool writeBmp24(const std::string &path, int width, int height, const std::function<void(int y, uint8_t *bgr)> &row) {
    if (width < 0 || height < 0)
        return false;
    const uint32_t rowSize = (3u * static_cast<uint32_t>(width) + 3u) & ~3u;
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, 54 + rowSize * static_cast<uint32_t>(height));
    putLe32(header + 10, 54);
    putLe32(header + 14, 40);
    putLe32(header + 18, static_cast<uint32_t>(width));
    putLe32(header + 22, static_cast<uint32_t>(height));
    header[26] = 1;  // planes
    header[28] = 24; // bits per pixel
    Result<int> fd = openFile(resolvePath(path), OpenMode::Write);
    if (!fd)
        return false;
    bool ok = writeFile(*fd, header, sizeof header) == Status::Ok;
    std::vector<uint8_t> line(rowSize, 0);
    for (int y = height - 1; ok && y >= 0; --y) {
        row(y, line.data());
        ok = writeFile(*fd, line.data(), line.size()) == Status::Ok;
    }
    closeFile(*fd);
    return ok;
}

} // namespace pf
