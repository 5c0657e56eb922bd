// The three decoders behind image.h; private to this folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "backend/platform/image/image.h"

namespace tendra::codec::detail {

Result<Info> PngInfo(std::string_view bytes);
Result<Picture> PngDecode(std::string_view bytes, const Limits& limits);
Result<Info> JpegInfo(std::string_view bytes);
Result<Picture> JpegDecode(std::string_view bytes, const Limits& limits);
Result<Info> GifInfo(std::string_view bytes);
Result<Picture> GifDecode(std::string_view bytes, const Limits& limits);

// The refusal of a picture whose declared size passes the cap (or is zero where
// the format forbids it).
Status CheckSize(uint64_t width, uint64_t height, const Limits& limits);

// One 8-bit channel premultiplied by an 8-bit alpha, computed in 16-bit
// precision and brought back to 8 bits.
inline uint8_t Premultiply(uint8_t c, uint8_t a) {
  const uint32_t c16 = c * 0x101u;
  const uint32_t a16 = a * 0x101u;
  return static_cast<uint8_t>((c16 * a16 / 0xffffu) >> 8);
}

}  // namespace tendra::codec::detail
