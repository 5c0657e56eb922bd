// PNG through libpng's simplified reading interface, which handles every colour
// type, bit depth and transparency chunk and reports errors without longjmp
// reaching our code.
#include <png.h>

#include <cstring>

#include "backend/platform/image/codecs.h"

namespace tendra::codec::detail {

namespace {
struct ImageGuard {
  png_image img{};
  ImageGuard() {
    img.version = PNG_IMAGE_VERSION;
  }
  ~ImageGuard() { png_image_free(&img); }
};

Error PngError(const png_image& img) { return Error(std::string("decode png: ") + img.message); }
}  // namespace

Result<Info> PngInfo(std::string_view bytes) {
  ImageGuard g;
  if (!png_image_begin_read_from_memory(&g.img, bytes.data(), bytes.size())) return Fail(PngError(g.img));
  return Info{Format::kPng, g.img.width, g.img.height};
}

Result<Picture> PngDecode(std::string_view bytes, const Limits& limits) {
  ImageGuard g;
  if (!png_image_begin_read_from_memory(&g.img, bytes.data(), bytes.size())) return Fail(PngError(g.img));
  if (g.img.width < 1 || g.img.height < 1) return Fail("decode png: empty image");
  if (auto st = CheckSize(g.img.width, g.img.height, limits); !st) return Fail(st.error());
  g.img.format = PNG_FORMAT_RGBA;
  Picture pic;
  pic.width = g.img.width;
  pic.height = g.img.height;
  const size_t n = static_cast<size_t>(pic.width) * pic.height;
  pic.rgb.resize(n * 4);
  if (!png_image_finish_read(&g.img, nullptr, pic.rgb.data(), 0, nullptr)) return Fail(PngError(g.img));
  // RGBA to premultiplied RGB in place: each write index stays behind its read.
  uint8_t* p = pic.rgb.data();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = p[i * 4 + 3];
    const uint8_t r = p[i * 4], gr = p[i * 4 + 1], b = p[i * 4 + 2];
    p[i * 3] = Premultiply(r, a);
    p[i * 3 + 1] = Premultiply(gr, a);
    p[i * 3 + 2] = Premultiply(b, a);
  }
  pic.rgb.resize(n * 3);
  return pic;
}

}  // namespace tendra::codec::detail
