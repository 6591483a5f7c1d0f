// Picture files made at test time: BMP files written byte by byte, PNG, JPEG and GIF files encoded
// with FreeImage from pixels the tests choose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testpics {

// RGB (red in bits 16-23) of pixel (x, y).
using Pixels = std::function<uint32_t(int x, int y)>;

// An uncompressed BMP file with rows bottom-up: 24 or 32 bits per pixel (32: the top byte holds
// `alpha`), or 16 bits per pixel 5-5-5.
std::string bmp(int width, int height, int bits, const Pixels &pixels, uint8_t alpha = 0);
// An 8-bit BMP with a colour table.
std::string bmpIndexed(int width, int height, const std::vector<uint32_t> &palette, const std::function<int(int, int)> &index);

// Files encoded by FreeImage. Kinds: "png24", "png32" (alpha from `alpha(x, y)`), "png8" (a
// palette made by colour quantisation of the pixels), "grey" (8-bit grey from the blue byte),
// "png48" (16 bits a channel), "jpeg" (quality 100), "gif".
std::string encode(const std::string &kind, int width, int height, const Pixels &pixels,
                   const std::function<uint8_t(int, int)> &alpha = nullptr);
// A PNG of width x height pixels, 1 bit each, all white: small even at 8192 x 8192.
std::string whitePng(int width, int height);
// Decodes a file's bytes with FreeImage: width, height and the RGB of every pixel (top row
// first); false when it cannot.
bool decode(const std::string &bytes, int &width, int &height, std::vector<uint32_t> &pixels);

} // namespace testpics
