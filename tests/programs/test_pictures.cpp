/*
 * Builds test images in memory and reads them back. BMP files are written byte by byte, and PNG,
 * JPEG and GIF files are encoded with FreeImage. Callers describe an image through a Pixels
 * callback that returns 0xRRGGBB for each (x, y), with y = 0 as the top row. FreeImage keeps scan
 * lines bottom-up, so every writer and decode index rows as height - 1 - y. saveToMemory is the
 * shared path from a bitmap to bytes, and each function unloads the bitmaps it allocates.
 */
#include "tests/programs/test_pictures.h"

#include <FreeImage.h>

#include <cstring>

namespace testpics {
namespace {

// Appends the low `bytes` bytes of v, least significant first. For example, le(s, 0x0102, 2)
// appends 0x02 then 0x01.
void le(std::string &s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(v >> (8 * i));
}

std::string bmpHeaders(int width, int height, int bits, uint32_t rowSize, uint32_t paletteBytes) {
    std::string s = "BM";
    // The file size counts the 14-byte file header, the 40-byte info header, the palette and the
    // padded rows. For example, a 3x2 image at 24 bits gives 54 + 12 * 2 = 78.
    le(s, 54 + paletteBytes + rowSize * height, 4);
    le(s, 0, 4);
    le(s, 54 + paletteBytes, 4);
    le(s, 40, 4);
    le(s, static_cast<uint32_t>(width), 4);
    // A positive height makes the rows bottom-up, which is why bmp and bmpIndexed write the last y
    // first.
    le(s, static_cast<uint32_t>(height), 4);
    le(s, 1, 2);
    le(s, static_cast<uint32_t>(bits), 2);
    // Writes six zero words for compression (uncompressed), image size, the two resolutions,
    // colours used and colours important.
    for (int i = 0; i < 6; ++i)
        le(s, 0, 4);
    return s;
}

// Returns an empty string if saving fails. The buffer from AcquireMemory belongs to the stream, so
// it is copied before CloseMemory frees it.
std::string saveToMemory(FIBITMAP *dib, FREE_IMAGE_FORMAT fif, int flags) {
    FIMEMORY *memory = FreeImage_OpenMemory();
    std::string out;
    if (FreeImage_SaveToMemory(fif, dib, memory, flags)) {
        BYTE *data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        out.assign(reinterpret_cast<const char *>(data), size);
    }
    FreeImage_CloseMemory(memory);
    return out;
}

// The caller owns the returned bitmap and must unload it. alpha is used only at 32 bpp, and an
// empty function gives 255 (opaque).
FIBITMAP *rgbBitmap(int width, int height, int bpp, const Pixels &pixels, const std::function<uint8_t(int, int)> &alpha) {
    FIBITMAP *dib = FreeImage_Allocate(width, height, bpp);
    for (int y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(dib, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t c = pixels(x, y);
            BYTE *p = row + x * (bpp / 8);
            p[FI_RGBA_BLUE] = static_cast<BYTE>(c);
            p[FI_RGBA_GREEN] = static_cast<BYTE>(c >> 8);
            p[FI_RGBA_RED] = static_cast<BYTE>(c >> 16);
            if (bpp == 32)
                p[FI_RGBA_ALPHA] = alpha ? alpha(x, y) : 255;
        }
    }
    return dib;
}

} // namespace

std::string bmp(int width, int height, int bits, const Pixels &pixels, uint8_t alpha) {
    // Each row is rounded up to a multiple of 4 bytes. For example, width 5 at 16 bits gives 10 +
    // 3 = 13, rounded down to 12.
    const uint32_t rowSize = (static_cast<uint32_t>(width) * (bits / 8) + 3) & ~3u;
    std::string s = bmpHeaders(width, height, bits, rowSize, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            uint32_t c = pixels(x, y);
            if (bits == 16)
                le(row, ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31), 2);
            else
                le(row, (c & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24, bits / 8);
        }
        row.resize(rowSize, '\0');
        s += row;
    }
    return s;
}

std::string bmpIndexed(int width, int height, const std::vector<uint32_t> &palette, const std::function<int(int, int)> &index) {
    const uint32_t rowSize = (static_cast<uint32_t>(width) + 3) & ~3u;
    std::string s = bmpHeaders(width, height, 8, rowSize, static_cast<uint32_t>(palette.size() * 4));
    // Colours used: the table's length.
    uint32_t n = static_cast<uint32_t>(palette.size());
    // Offset 46 is 14 + 32, the colours-used field of the info header.
    std::memcpy(&s[46], &n, 4);
    for (uint32_t c : palette)
        le(s, c & 0xFFFFFF, 4);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            row += static_cast<char>(index(x, y));
        row.resize(rowSize, '\0');
        s += row;
    }
    return s;
}

std::string encode(const std::string &kind, int width, int height, const Pixels &pixels,
                   const std::function<uint8_t(int, int)> &alpha) {
    std::string out;
    if (kind == "png48") {
        FIBITMAP *dib = FreeImage_AllocateT(FIT_RGB16, width, height);
        for (int y = 0; y < height; ++y) {
            FIRGB16 *row = reinterpret_cast<FIRGB16 *>(FreeImage_GetScanLine(dib, height - 1 - y));
            for (int x = 0; x < width; ++x) {
                uint32_t c = pixels(x, y);
                // Multiplying by 257 spreads 8 bits over 16 bits, so 255 becomes 65535 and 0x80
                // becomes 0x8080.
                row[x].red = static_cast<WORD>(((c >> 16) & 255) * 257);
                row[x].green = static_cast<WORD>(((c >> 8) & 255) * 257);
                row[x].blue = static_cast<WORD>((c & 255) * 257);
            }
        }
        out = saveToMemory(dib, FIF_PNG, 0);
        FreeImage_Unload(dib);
        return out;
    }
    if (kind == "grey") {
        FIBITMAP *dib = FreeImage_Allocate(width, height, 8);
        RGBQUAD *pal = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i)
            pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                FreeImage_GetScanLine(dib, height - 1 - y)[x] = static_cast<BYTE>(pixels(x, y));
        out = saveToMemory(dib, FIF_PNG, 0);
        FreeImage_Unload(dib);
        return out;
    }
    // An RGB bitmap is built for every remaining kind. An unrecognised kind leaves out empty after
    // this bitmap is unloaded.
    FIBITMAP *dib = rgbBitmap(width, height, kind == "png32" ? 32 : 24, pixels, alpha);
    if (kind == "png24" || kind == "png32") {
        out = saveToMemory(dib, FIF_PNG, 0);
    } else if (kind == "jpeg") {
        out = saveToMemory(dib, FIF_JPEG, JPEG_QUALITYSUPERB);
    } else if (kind == "png8" || kind == "gif") {
        // A colour table of the distinct colours (at most 256), in the order they appear.
        FIBITMAP *indexed = FreeImage_Allocate(width, height, 8);
        RGBQUAD *pal = FreeImage_GetPalette(indexed);
        std::vector<uint32_t> colours;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t c = pixels(x, y) & 0xFFFFFF;
                size_t i = 0;
                while (i < colours.size() && colours[i] != c)
                    ++i;
                // Only the first 256 distinct colours get palette entries; any later new colour
                // reaches i == 256 and is stored as index 0.
                if (i == colours.size() && i < 256) {
                    colours.push_back(c);
                    pal[i].rgbRed = static_cast<BYTE>(c >> 16);
                    pal[i].rgbGreen = static_cast<BYTE>(c >> 8);
                    pal[i].rgbBlue = static_cast<BYTE>(c);
                }
                FreeImage_GetScanLine(indexed, height - 1 - y)[x] = static_cast<BYTE>(i < 256 ? i : 0);
            }
        }
        out = saveToMemory(indexed, kind == "gif" ? FIF_GIF : FIF_PNG, 0);
        FreeImage_Unload(indexed);
    }
    FreeImage_Unload(dib);
    return out;
}

std::string whitePng(int width, int height) {
    FIBITMAP *dib = FreeImage_Allocate(width, height, 1);
    // Setting every bit to 1 selects palette entry 1, white, for each pixel; pitch times height
    // also covers the row padding.
    std::memset(FreeImage_GetBits(dib), 0xFF, static_cast<size_t>(FreeImage_GetPitch(dib)) * height);
    RGBQUAD *pal = FreeImage_GetPalette(dib);
    pal[0].rgbRed = pal[0].rgbGreen = pal[0].rgbBlue = 0;
    pal[1].rgbRed = pal[1].rgbGreen = pal[1].rgbBlue = 255;
    std::string out = saveToMemory(dib, FIF_PNG, PNG_Z_BEST_SPEED);
    FreeImage_Unload(dib);
    return out;
}

bool decode(const std::string &bytes, int &width, int &height, std::vector<uint32_t> &pixels) {
    // The stream reads the caller's bytes without copying them, so bytes must outlive memory until
    // CloseMemory.
    FIMEMORY *memory = FreeImage_OpenMemory(reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()));
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP *dib = fif == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(fif, memory, 0);
    FreeImage_CloseMemory(memory);
    // Unknown or unreadable data returns false and leaves width, height and pixels as they were.
    if (!dib)
        return false;
    // Converting to 32 bits gives one 4-byte layout whatever the source depth. Alpha is then
    // dropped, and pixels are filled top to bottom as 0xRRGGBB.
    FIBITMAP *wide = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Unload(dib);
    width = static_cast<int>(FreeImage_GetWidth(wide));
    height = static_cast<int>(FreeImage_GetHeight(wide));
    pixels.clear();
    for (int y = 0; y < height; ++y) {
        const BYTE *row = FreeImage_GetScanLine(wide, height - 1 - y);
        for (int x = 0; x < width; ++x)
            pixels.push_back(row[4 * x + FI_RGBA_RED] << 16 | row[4 * x + FI_RGBA_GREEN] << 8 | row[4 * x + FI_RGBA_BLUE]);
    }
    FreeImage_Unload(wide);
    return true;
}

} // namespace testpics
