// Picture files: BMP, JPEG and PNG pictures decoded into pixel stores, and the 24-bit BMP files
// that programs save. Every name goes through resolvePath.
#pragma once

#include "pixels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pf {

// A decoded picture, held until it has been copied into a pixel store.
class Picture {
public:
    // The picture in the file `path` names, or null. The type is found from the file's first
    // bytes (as many as `path` has characters, at most 16), else from the text after the first
    // '.' of `path` (any case); only BMP, JPEG and PNG pictures are loaded. A missing file, a
    // file of another type and one the decoder refuses all give null.
    static std::unique_ptr<Picture> load(const std::string &path);
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    int width() const {
        return w;
    }
    int height() const {
        return h;
    }
    // Copies the picture to (0, 0) of `store`, converting each pixel's colour to the store's
    // format (the low bits that do not fit are cut off; alpha is ignored). Parts outside the
    // store are left out.
    void copyTo(PixelStore &store) const;

private:
    Picture(void *bitmap, int width, int height) : bitmap(bitmap), w(width), h(height) {
    }
    void *bitmap; // the decoder's bitmap, 24 or 32 bits per pixel
    int w, h;
};

// Writes a width x height picture as an uncompressed 24-bit BMP file, rows bottom-up. `row(y,
// bgr)` fills the 3 x width bytes of row y (blue, green, red for each pixel from the left); the
// padding up to a multiple of 4 bytes is zero. An existing file is replaced. False when the file
// could not be created or a write failed (a partly written file may remain).
bool writeBmp24(const std::string &path, int width, int height, const std::function<void(int y, uint8_t *bgr)> &row);

} // namespace pf
