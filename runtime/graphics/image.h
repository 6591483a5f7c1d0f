// Images: the program's sprites. An Image is one or more frames of equal size, each a Surface,
// with a handle (hot spot) that positions it when drawn and a mask colour for its transparent
// pixels. Images live only in graphics mode; the image list holds every live one.
#pragma once

#include "runtime/core/runtime.h"
#include "runtime/graphics/surface.h"

#include <cstdint>
#include <string>
#include <vector>

class Image : public LiveLinks<Image> {
public:
    static constexpr uint32_t TAG = 0x494D4147; // "IMAG"
    static constexpr const char *INVALID = "Not a valid image";

    uint32_t tag = TAG;
    int32_t width = 0, height = 0;
    int32_t handleX = 0, handleY = 0;
    uint32_t maskColour = 0; // RGB
    std::vector<Surface *> frames;

    // Gives `s` the image's mask colour and appends it as the next frame.
    void addFrame(Surface *s);
};

// Image state shared by the image commands.
struct ImageSettings {
    bool autoMidHandle = false;
    bool transformFilter = true;
};
extern ImageSettings imageSettings;

// The format new frames take: the display's.
pf::PixelFormat imageFormat();

// A new image of width x height, its handle set by the auto mid-handle setting, on the image
// list; frames are added by the caller.
Image *newImage(int32_t width, int32_t height);
// Destroys an image (frames last first) and takes it off the list.
void destroyImage(Image *image);

// The live images.
inline HandleFamily<Image> &images() {
    static HandleFamily<Image> family;
    return family;
}

// Validation of the image commands: graphics mode, then the handle names a live image ("Not a
// valid image"). The handle is never read through unless it names one. Inline, as every drawing
// of an image starts with it.
inline Image *validImage(int32_t handle) {
    graphicsModeCheck();
    return images().check(handle);
}
// ... and 0 <= frame < frame count ("Frame number out of range").
[[noreturn]] void frameOutOfRange();
inline Surface *validFrame(Image *image, int32_t frame) {
    if (frame < 0 || static_cast<size_t>(frame) >= image->frames.size())
        frameOutOfRange();
    return image->frames[static_cast<size_t>(frame)];
}
// A valid image that has a frame, for the commands that work on the whole image (else "Frame number
// out of range").
Image *validImageWithFrames(int32_t handle);

// Whether a frame of the image is the current buffer.
bool imageIsCurrentBuffer(const Image *image);

// The image list's open and close steps (the images module): an empty list and the default image
// settings; every image freed (also when graphics mode ends).
bool openImages();
void freeAllImages();

// Picture files (pictures.cpp): a new Surface holding the picture `path` names in `format`, or
// null; a frame or buffer written as a 24-bit BMP file.
Surface *loadSurface(const std::string &path, const pf::PixelFormat &format);
bool saveSurfaceBmp(const std::string &path, Surface *surface);

// The image transform (transforms.cpp): S resampled with the matrix (a, b, c, d) about the handle
// (hx, hy) into a new Surface; the new handle in (hx, hy).
Surface *resampleSurface(Surface *s, float a, float b, float c, float d, int32_t &hx, int32_t &hy, bool filter);
