// JPEG through TurboJPEG. A decode warning (for example data that end early)
// fails the decode, so a truncated picture is refused rather than drawn half
// grey.
#include <turbojpeg.h>

#include <memory>

#include "backend/platform/image/codecs.h"

namespace tendra::codec::detail {

namespace {
using Handle = std::unique_ptr<void, int (*)(tjhandle)>;

struct Header {
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
};

Result<Header> ReadHeader(tjhandle h, std::string_view bytes) {
  Header hd;
  if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &hd.width, &hd.height, &hd.subsamp,
                          &hd.colorspace) != 0)
    return Fail(std::string("decode jpeg: ") + tjGetErrorStr2(h));
  if (hd.width < 1 || hd.height < 1) return Fail("decode jpeg: empty image");
  return hd;
}
}  // namespace

Result<Info> JpegInfo(std::string_view bytes) {
  Handle h(tjInitDecompress(), tjDestroy);
  if (!h) return Fail("decode jpeg: init failed");
  auto hd = ReadHeader(h.get(), bytes);
  if (!hd) return Fail(hd.error());
  return Info{Format::kJpeg, static_cast<uint32_t>(hd->width), static_cast<uint32_t>(hd->height)};
}

Result<Picture> JpegDecode(std::string_view bytes, const Limits& limits) {
  Handle h(tjInitDecompress(), tjDestroy);
  if (!h) return Fail("decode jpeg: init failed");
  auto hd = ReadHeader(h.get(), bytes);
  if (!hd) return Fail(hd.error());
  if (auto st = CheckSize(static_cast<uint64_t>(hd->width), static_cast<uint64_t>(hd->height), limits); !st)
    return Fail(st.error());
  Picture pic;
  pic.width = static_cast<uint32_t>(hd->width);
  pic.height = static_cast<uint32_t>(hd->height);
  const size_t n = static_cast<size_t>(pic.width) * pic.height;
  const bool cmyk = hd->colorspace == TJCS_CMYK || hd->colorspace == TJCS_YCCK;
  pic.rgb.resize(n * (cmyk ? 4 : 3));
  // Progressive pictures with absurd scan counts are refused (LIMITSCANS).
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  const int rc = tjDecompress2(h.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned long>(bytes.size()), pic.rgb.data(), hd->width, 0, hd->height,
                               cmyk ? TJPF_CMYK : TJPF_RGB, flags);
  if (rc != 0) return Fail(std::string("decode jpeg: ") + tjGetErrorStr2(h.get()));
  if (cmyk) {
    // CMYK JPEGs are written inverted (as Adobe's programs do), so each stored
    // value is already 255 minus the ink; red is C' * K' / 255.
    uint8_t* p = pic.rgb.data();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = p[i * 4 + 3];
      p[i * 3] = static_cast<uint8_t>(p[i * 4] * k / 255);
      p[i * 3 + 1] = static_cast<uint8_t>(p[i * 4 + 1] * k / 255);
      p[i * 3 + 2] = static_cast<uint8_t>(p[i * 4 + 2] * k / 255);
    }
    pic.rgb.resize(n * 3);
  }
  return pic;
}

}  // namespace tendra::codec::detail
