/*
 * Sends encoded bytes to the PNG, JPEG or GIF decoder according to their signature, and compresses
 * decoded pictures to JPEG through TurboJPEG. ReadInfo and Decode both rely on Sniff, so they
 * agree on the format and fail alike on unknown content. The size check kept here is shared with
 * the decoders.
 */
#include "backend/platform/image/image.h"

#include <turbojpeg.h>

#include <memory>

#include "backend/platform/image/codecs.h"

namespace tendra::codec {

// Each length test comes before the bytes are looked at, so short or empty input falls through to
// kUnknown.
Format Sniff(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::kPng;
  if (b.size() >= 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8 &&
      static_cast<uint8_t>(b[2]) == 0xFF)
    return Format::kJpeg;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Format::kGif;
  return Format::kUnknown;
}

Result<Info> ReadInfo(std::string_view bytes) {
  switch (Sniff(bytes)) {
    case Format::kPng:
      return detail::PngInfo(bytes);
    case Format::kJpeg:
      return detail::JpegInfo(bytes);
    case Format::kGif:
      return detail::GifInfo(bytes);
    case Format::kUnknown:
      break;
  }
  return Fail("unknown image format");
}

Result<Picture> Decode(std::string_view bytes, const Limits& limits) {
  switch (Sniff(bytes)) {
    case Format::kPng:
      return detail::PngDecode(bytes, limits);
    case Format::kJpeg:
      return detail::JpegDecode(bytes, limits);
    case Format::kGif:
      return detail::GifDecode(bytes, limits);
    case Format::kUnknown:
      break;
  }
  return Fail("unknown image format");
}

namespace detail {
Status CheckSize(uint64_t width, uint64_t height, const Limits& limits) {
  // With the default limit, 10000 x 5000 is exactly 50 million and passes, while 10000 x 5001 is
  // refused. A zero side passes.
  if (width * height > limits.maxPixels)
    return Fail("image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  return Ok();
}
}  // namespace detail

Result<std::string> EncodeJpeg(const Picture& picture, int quality) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    return Fail("encode jpeg: empty picture");
  // JPEG stores each side in 16 bits, so 65535 is the largest it can express.
  if (picture.width > 65535 || picture.height > 65535) return Fail("encode jpeg: picture too large");
  std::unique_ptr<void, int (*)(tjhandle)> h(tjInitCompress(), tjDestroy);
  if (!h) return Fail("encode jpeg: init failed");
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // A null out with size 0 lets TurboJPEG allocate the buffer, which must go back through tjFree
  // on both paths. The pitch of 0 means rows are packed without padding, which the size test above
  // ensures.
  const int rc = tjCompress2(h.get(), picture.rgb.data(), static_cast<int>(picture.width), 0,
                             static_cast<int>(picture.height), TJPF_RGB, &out, &outSize, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string why = tjGetErrorStr2(h.get());
    tjFree(out);
    return Fail("encode jpeg: " + why);
  }
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  tjFree(out);
  return bytes;
}

}  // namespace tendra::codec
