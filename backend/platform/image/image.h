// Decoding PNG, JPEG and GIF pictures and encoding baseline JPEG, over libpng,
// TurboJPEG and giflib.
//
// Pictures come out of bid documents, so a decode is bounded before it
// allocates: the header's declared width and height are read first and a
// picture of more than Limits::maxPixels pixels is refused without touching its
// pixel data. Damaged or truncated data are refused too (no partly decoded
// picture is returned). Every function is safe to call from any number of
// threads at once; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::codec {

enum class Format { kUnknown, kPng, kJpeg, kGif };

// The format by the bytes' signature, whatever a file name says.
Format Sniff(std::string_view bytes);

struct Limits {
  // 50 million pixels: a 600 dpi scan of an A4 page fits; about 200 MB while
  // decoding.
  uint64_t maxPixels = 50'000'000;
};

// Width and height as the header declares them.
struct Info {
  Format format = Format::kUnknown;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Reads only the header. Errors: "unknown image format" for content that is
// neither PNG, JPEG nor GIF, else the decoder's reason.
Result<Info> ReadInfo(std::string_view bytes);

// A decoded picture: width × height pixels, row by row, three bytes each (red,
// green, blue). Colour is premultiplied by alpha, so a transparent pixel is
// black; this is the colour a JPEG of the picture shows. A GIF gives its first
// frame only, sized as that frame.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* Pixel(uint32_t x, uint32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Decodes the picture. Errors: "unknown image format", "image too large: W x H
// pixels" (before any pixel data are read), or the decoder's reason for damaged
// or truncated data.
Result<Picture> Decode(std::string_view bytes, const Limits& limits = {});

// Baseline JPEG (4:2:0, no progressive scans) of the picture at the quality
// given (1..100). Errors for an empty picture or an encoder failure.
Result<std::string> EncodeJpeg(const Picture& picture, int quality);

}  // namespace tendra::codec
