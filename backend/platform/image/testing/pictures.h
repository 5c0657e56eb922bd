// Test support: pictures written by the real libraries (libpng, giflib,
// TurboJPEG), and hostile ones (a PNG whose few kilobytes inflate to a huge
// picture, a JPEG whose header declares a size it does not hold). Not for
// production code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "backend/platform/image/image.h"

namespace tendra::codec::testing {

// RGB colour of pixel (x, y).
using PixelFn = std::function<void(uint32_t x, uint32_t y, uint8_t rgb[3])>;

Picture Make(uint32_t width, uint32_t height, const PixelFn& fn);
Picture Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);
// A picture with detail (diagonal bands and a block), varied by seed, so that
// perceptual hashes of different seeds differ.
Picture Pattern(uint32_t width, uint32_t height, uint32_t seed);

std::string Png(const Picture& picture);
// An RGBA PNG where every pixel has the given alpha.
std::string PngWithAlpha(const Picture& picture, uint8_t alpha);
std::string Gif(const Picture& picture);  // colours reduced to a 256-entry cube
std::string Jpeg(const Picture& picture, int quality = 90);

// A valid 1-bit grey PNG of width × height pixels, all black: about 1/1000 of
// its decoded size when compressed.
std::string PngBomb(uint32_t width, uint32_t height);

// A JPEG whose frame header is rewritten to declare width × height pixels.
std::string JpegDeclaring(uint16_t width, uint16_t height);

// A zlib stream of data, and one of n zero bytes deflated piece by piece.
std::string Deflate(const std::string& data);
std::string DeflateZeros(size_t n);

}  // namespace tendra::codec::testing
