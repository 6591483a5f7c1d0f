// Picture files as Surfaces: loading a picture into a new Surface, saving a Surface as a 24-bit
// BMP file, and the buffer commands LoadBuffer and SaveBuffer built on them.
#include "runtime/graphics/graphics.h"
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/graphics/pictures.h"

Surface *loadSurface(const std::string &path, const pf::PixelFormat &format) {
    std::unique_ptr<pf::Picture> picture = pf::Picture::load(path);
    if (!picture)
        return nullptr;
    Surface *s = new Surface(picture->width(), picture->height(), format);
    picture->copyTo(*s->store);
    return s;
}

bool saveSurfaceBmp(const std::string &path, Surface *s) {
    if (!surfaces().contains(s))
        return false;
    s->lock();
    bool ok = pf::writeBmp24(path, s->width(), s->height(), [s](int y, uint8_t *bgr) {
        for (int x = 0; x < s->width(); ++x, bgr += 3) {
            uint32_t rgb = s->getPixel(x, y);
            bgr[0] = static_cast<uint8_t>(rgb);
            bgr[1] = static_cast<uint8_t>(rgb >> 8);
            bgr[2] = static_cast<uint8_t>(rgb >> 16);
        }
    });
    s->unlock();
    return ok;
}

namespace {

int32_t loadBuffer(int32_t buffer, RtString *bmpfile) {
    std::string path = takeText(bmpfile);
    Surface *target = surfaces().check(buffer);
    Surface *picture = loadSurface(path, target->store->format());
    if (!picture)
        return 0;
    const int32_t pw = picture->width(), ph = picture->height();
    const int32_t bw = target->width(), bh = target->height();
    if (pw != bw || ph != bh) {
        // Scaled to the buffer's size with filtering, the handle at (picture width, buffer width).
        int32_t hx = pw, hy = bw;
        const float sx = static_cast<float>(bw) / static_cast<float>(pw);
        const float sy = static_cast<float>(bh) / static_cast<float>(ph);
        Surface *scaled;
        try {
            scaled = resampleSurface(picture, sx, 0.0f, 0.0f, sy, hx, hy, true);
        } catch (...) {
            delete picture;
            throw;
        }
        delete picture;
        picture = scaled;
    }
    // One copy of the whole picture onto the whole buffer, stretching what the resampling left.
    target->store->copy({0, 0, bw, bh}, *picture->store, {0, 0, picture->width(), picture->height()}, false, 0);
    delete picture;
    // Like every command that changes a buffer's pixels, it keeps the buffer's collision mask
    // true: an image frame filled from a file collides by its new pixels.
    target->touched(target->rect);
    return 1;
}

int32_t saveBuffer(int32_t buffer, RtString *bmpfile) {
    std::string path = takeText(bmpfile);
    Surface *s = surfaces().check(buffer);
    return saveSurfaceBmp(path, s) ? 1 : 0;
}

void registerCommands() {
    KV_REGISTER("%LoadBuffer%buffer$bmpfile", loadBuffer);
    KV_REGISTER("%SaveBuffer%buffer$bmpfile", saveBuffer);
}

} // namespace

extern const Module bufferFilesModule = {.name = "buffer files", .registerCommands = registerCommands};
