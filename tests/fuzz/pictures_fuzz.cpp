// Fuzzing of picture loading with libFuzzer: each input is written to a file and loaded the way
// LoadImage loads it (identified by content, else by its name's extension), then copied into a
// 32-bit and a 16-bit pixel store. It starts from seeds of the three formats (BMP of 8, 16, 24
// and 32 bits, PNG with a palette, 24 and 32 bits, baseline and progressive JPEG), made here with
// FreeImage.
#include "platform/graphics/pictures.h"
#include "tests/fuzz/scratch.h"

#include <FreeImage.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void seed(const std::string &dir, const char *name, FREE_IMAGE_FORMAT fif, int bpp, int flags) {
    FIBITMAP *dib = FreeImage_Allocate(13, 7, 24);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            BYTE *p = FreeImage_GetScanLine(dib, y) + 3 * x;
            p[0] = static_cast<BYTE>(x * 19);
            p[1] = static_cast<BYTE>(y * 37);
            p[2] = static_cast<BYTE>((x ^ y) * 11);
        }
    FIBITMAP *out = dib;
    if (bpp == 8)
        out = FreeImage_ColorQuantize(dib, FIQ_WUQUANT);
    else if (bpp == 16)
        out = FreeImage_ConvertTo16Bits565(dib);
    else if (bpp == 32)
        out = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Save(fif, out, (dir + "/" + name).c_str(), flags);
    if (out != dib)
        FreeImage_Unload(out);
    FreeImage_Unload(dib);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (!fuzz::makeScratch("pictures-fuzz"))
        return 0;
    static const struct {
        const char *name;
        FREE_IMAGE_FORMAT fif;
        int bpp, flags;
    } seeds[] = {{"seed8.bmp", FIF_BMP, 8, 0},        {"seed16.bmp", FIF_BMP, 16, 0},
                 {"seed24.bmp", FIF_BMP, 24, 0},      {"seed32.bmp", FIF_BMP, 32, 0},
                 {"seed8.png", FIF_PNG, 8, 0},        {"seed24.png", FIF_PNG, 24, 0},
                 {"seed32.png", FIF_PNG, 32, 0},      {"seed.jpg", FIF_JPEG, 24, JPEG_QUALITYGOOD},
                 {"seedp.jpg", FIF_JPEG, 24, JPEG_PROGRESSIVE}};
    std::vector<std::string> paths;
    for (const auto &s : seeds) {
        seed(fuzz::scratch(), s.name, s.fif, s.bpp, s.flags);
        paths.push_back(fuzz::scratch() + "/" + s.name);
    }
    fuzz::addSeedInputs(argc, argv, paths);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz::scratch().empty())
        return 0;
    // The name's extension is what identifies a file whose first bytes do not.
    static const char *const names[] = {"/picture.bmp", "/picture.png", "/picture.jpg", "/picture"};
    const std::string path = fuzz::scratch() + names[size ? data[size - 1] % 4 : 3];
    fuzz::writeFile(path, data, size);
    std::unique_ptr<pf::Picture> picture = pf::Picture::load(path);
    unlink(path.c_str());
    if (!picture || static_cast<int64_t>(picture->width()) * picture->height() > (1 << 22))
        return 0;
    for (const pf::PixelFormat &format : {pf::FORMAT_XRGB32, pf::FORMAT_RGB565}) {
        std::unique_ptr<pf::PixelStore> store(*pf::PixelStore::create(picture->width(), picture->height(), format));
        if (store)
            picture->copyTo(*store);
    }
    return 0;
}
