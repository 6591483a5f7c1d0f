// Images: the image list and the commands that create, load, copy, free and save images, hand a
// frame out as a buffer, and set the mask colour and the handle.
#include "runtime/graphics/image.h"

#include "runtime/core/symbols.h"
#include "runtime/graphics/graphics.h"
#include "runtime/lang/strings.h"

#include <cstdint>

// Reset to its defaults by openImages each time the image list opens; newImage reads autoMidHandle
// when it sets a new image's handle.
ImageSettings imageSettings;

namespace {

// The largest width, height, cell size and frame count the create and load commands accept;
// anything beyond it raises "Illegal image size" or "Illegal frames value".
constexpr int32_t MAX_SIDE = 65535;

} // namespace

// The frame takes the mask colour the image has now; MaskImage later sets the colour again on
// every frame.
void Image::addFrame(Surface *s) {
    s->setMask(maskColour);
    frames.push_back(s);
}

// With no front buffer, frames fall back to 32-bit XRGB.
pf::PixelFormat imageFormat() {
    return display.frontBuffer ? display.frontBuffer->store->format() : pf::FORMAT_XRGB32;
}

// Halves round down, so a 5x3 image gets handle (2, 1). The image is listed with no frames;
// validImageWithFrames rejects it until the caller adds one.
Image *newImage(int32_t width, int32_t height) {
    Image *image = new Image;
    image->width = width;
    image->height = height;
    if (imageSettings.autoMidHandle) {
        image->handleX = width / 2;
        image->handleY = height / 2;
    }
    images().add(image);
    return image;
}

// Off the list first, then frames are deleted from the back, each popped after its delete, and the
// image last.
void destroyImage(Image *image) {
    images().remove(image);
    image->tag = 0;
    while (!image->frames.empty()) {
        delete image->frames.back();
        image->frames.pop_back();
    }
    delete image;
}

void frameOutOfRange() {
    runtimeError("Frame number out of range");
}

// An image with no frames passes validImage but fails here, with the same message as a bad frame
// index.
Image *validImageWithFrames(int32_t handle) {
    Image *image = validImage(handle);
    if (image->frames.empty())
        runtimeError("Frame number out of range");
    return image;
}

// Compares pointers: true when any frame is the Surface that SetBuffer made current.
bool imageIsCurrentBuffer(const Image *image) {
    for (const Surface *s : image->frames)
        if (s == drawing.currentBuffer)
            return true;
    return false;
}

// Frees anything still listed before the settings return to auto mid-handle off and filtering on.
bool openImages() {
    freeAllImages();
    imageSettings = ImageSettings{};
    return true;
}

// Ends because destroyImage takes each newest image off the list.
void freeAllImages() {
    while (Image *newest = images().newestItem())
        destroyImage(newest);
}

namespace {

// A picture that fails to load gives handle 0, not an error; the image takes the picture's size
// and uses it as its single frame.
int32_t loadImage(RtString *bmpfile) {
    graphicsModeCheck();
    std::string path = takeText(bmpfile);
    Surface *s = loadSurface(path, imageFormat());
    if (!s)
        return 0;
    Image *image = newImage(s->width(), s->height());
    image->addFrame(s);
    return handleOf(image);
}

// Cells are cut left to right, then top to bottom. A 100x64 strip with 32x32 cells gives across 3,
// down 2, so six cells. First 4 starts at (32, 32), and count 3 would need 7 cells, so it fails
// with "Not enough frames in bitmap".
int32_t loadAnimImage(RtString *bmpfile, int32_t cw, int32_t ch, int32_t first, int32_t count) {
    std::string path = takeText(bmpfile);
    graphicsModeCheck();
    if (cw < 1 || cw > MAX_SIDE || ch < 1 || ch > MAX_SIDE)
        runtimeError("Illegal image size");
    if (first < 0)
        runtimeError("Illegal first frame value");
    if (count < 1)
        runtimeError("Illegal count value");
    Surface *strip = loadSurface(path, imageFormat());
    if (!strip)
        return 0;
    const int32_t across = strip->width() / cw, down = strip->height() / ch;
    // In 64 bits, so large first and count cannot wrap past the check. A strip smaller than one
    // cell gives 0 cells and fails here, before first % across could divide by zero.
    if (static_cast<int64_t>(across) * down < static_cast<int64_t>(first) + count) {
        delete strip;
        runtimeError("Not enough frames in bitmap");
    }
    Image *image = newImage(cw, ch);
    int32_t x = (first % across) * cw, y = (first / across) * ch;
    // The strip is deleted on both paths: when copying throws, before the rethrow, and after the
    // loop.
    try {
        for (int32_t k = 0; k < count; ++k) {
            Surface *frame = new Surface(cw, ch, strip->store->format());
            frame->store->copy({0, 0, cw, ch}, *strip->store, {x, y, x + cw, y + ch}, false, 0);
            image->addFrame(frame);
            x += cw;
            // Wraps when the next cell would run past the right edge, so the leftover columns (4
            // in the 100-wide example) are skipped.
            if (x + cw > strip->width()) {
                x = 0;
                y += ch;
            }
        }
    } catch (...) {
        delete strip;
        throw;
    }
    delete strip;
    return handleOf(image);
}

int32_t createImage(int32_t width, int32_t height, int32_t frames) {
    graphicsModeCheck();
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE)
        runtimeError("Illegal image size");
    if (frames < 1 || frames > MAX_SIDE)
        runtimeError("Illegal frames value");
    const pf::PixelFormat format = imageFormat();
    Image *image = newImage(width, height);
    for (int32_t k = 0; k < frames; ++k)
        image->addFrame(new Surface(width, height, format));
    return handleOf(image);
}

// Handle and mask are set before the frames, so addFrame gives each copy the source's mask colour.
int32_t copyImage(int32_t handle) {
    Image *source = validImageWithFrames(handle);
    Image *image = newImage(source->width, source->height);
    image->handleX = source->handleX;
    image->handleY = source->handleY;
    image->maskColour = source->maskColour;
    for (Surface *s : source->frames)
        image->addFrame(new Surface(*s));
    return handleOf(image);
}

// Refuses while a frame is the current buffer, so drawing never targets a deleted Surface.
void freeImage(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    if (imageIsCurrentBuffer(image))
        runtimeError("Image is being drawn to");
    destroyImage(image);
}

int32_t saveImage(int32_t handle, RtString *bmpfile, int32_t frame) {
    std::string path = takeText(bmpfile);
    Surface *s = validFrame(validImage(handle), frame);
    return saveSurfaceBmp(path, s) ? 1 : 0;
}

int32_t imageBuffer(int32_t handle, int32_t frame) {
    return bufferHandle(validFrame(validImage(handle), frame));
}

// Components are shifted without limits, as in setColour: green 256 carries into red's lowest bit.
// Existing frames are given the new colour.
void maskImage(int32_t handle, int32_t red, int32_t green, int32_t blue) {
    Image *image = validImageWithFrames(handle);
    image->maskColour =
        (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | static_cast<uint32_t>(blue);
    for (Surface *s : image->frames)
        s->setMask(image->maskColour);
}

void handleImage(int32_t handle, int32_t x, int32_t y) {
    Image *image = validImageWithFrames(handle);
    image->handleX = x;
    image->handleY = y;
}

// Rounds down: a 7x4 image gets (3, 2).
void midHandle(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    image->handleX = image->width / 2;
    image->handleY = image->height / 2;
}

// Only images created afterwards by newImage are affected.
void autoMidHandle(int32_t enable) {
    imageSettings.autoMidHandle = enable != 0;
}

int32_t imageWidth(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    return image->width;
}

int32_t imageHeight(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    return image->height;
}

int32_t imageXHandle(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    return image->handleX;
}

int32_t imageYHandle(int32_t handle) {
    Image *image = validImageWithFrames(handle);
    return image->handleY;
}

void registerCommands() {
    KV_REGISTER("%LoadImage$bmpfile", loadImage);
    KV_REGISTER("%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", loadAnimImage);
    KV_REGISTER("%CreateImage%width%height%frames=1", createImage);
    KV_REGISTER("%CopyImage%image", copyImage);
    KV_REGISTER("FreeImage%image", freeImage);
    KV_REGISTER("%SaveImage%image$bmpfile%frame=0", saveImage);
    KV_REGISTER("%ImageBuffer%image%frame=0", imageBuffer);
    KV_REGISTER("MaskImage%image%red%green%blue", maskImage);
    KV_REGISTER("HandleImage%image%x%y", handleImage);
    KV_REGISTER("MidHandle%image", midHandle);
    KV_REGISTER("AutoMidHandle%enable", autoMidHandle);
    KV_REGISTER("%ImageWidth%image", imageWidth);
    KV_REGISTER("%ImageHeight%image", imageHeight);
    KV_REGISTER("%ImageXHandle%image", imageXHandle);
    KV_REGISTER("%ImageYHandle%image", imageYHandle);
}

} // namespace

extern const Module imagesModule = {
    .name = "images",
    .registerCommands = registerCommands,
    .open = openImages,
    .close = freeAllImages,
};
