/*
 * Builds test pictures in memory and encodes them as PNG, GIF, JPEG or zlib data. Make fills a
 * packed RGB buffer through a callback, and Solid and Pattern are callbacks on top of it. Ordinary
 * files go through the image libraries, while the oversized PNG is put together chunk by chunk and
 * the misdeclared JPEG is a real one with its header bytes changed. Most library failures are
 * thrown as std::runtime_error, so a broken helper stops the test instead of handing it bad input.
 */
#include "backend/platform/image/testing/pictures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace tendra::codec::testing {

Picture Make(uint32_t width, uint32_t height, const PixelFn& fn) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  // Rows follow each other without padding, so pixel (x, y) starts at (y * width + x) * 3. At
  // width 16, pixel (8, 7) starts at byte 360.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) fn(x, y, p.rgb.data() + (static_cast<size_t>(y) * width + x) * 3);
  return p;
}

Picture Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  return Make(width, height, [&](uint32_t, uint32_t, uint8_t c[3]) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
  });
}

Picture Pattern(uint32_t width, uint32_t height, uint32_t seed) {
  return Make(width, height, [&](uint32_t x, uint32_t y, uint8_t c[3]) {
    // The + 1 in the divisor keeps it above zero for widths under 8. With width 96 and seed 1 this
    // is ((2x + 3y) / 13) % 2, so (0, 0) is dark and (10, 0), with 20 / 13 = 1, is bright.
    const uint32_t band = ((x * (seed % 7 + 1) + y * (seed % 5 + 2)) / (width / 8 + 1)) % 2;
    // The seed also moves the block's edges. For 96 x 48 and seed 1 it covers x > 38 and y < 16,
    // where red is inverted and blue is fixed.
    const bool block = x > width * (seed % 3 + 1) / 5 && y < height * (seed % 4 + 1) / 6;
    const uint8_t v = static_cast<uint8_t>(band ? 220 : 30);
    c[0] = block ? static_cast<uint8_t>(255 - v) : v;
    c[1] = static_cast<uint8_t>((x * 255) / (width ? width : 1));
    c[2] = static_cast<uint8_t>(block ? 40 : (y * 255) / (height ? height : 1));
  });
}

namespace {
std::string WritePng(png_uint_32 w, png_uint_32 h, png_uint_32 format, const void* pixels) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = format;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only computes the encoded size. The second call does the writing,
  // with the same arguments so that the size still fits.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr))
    throw std::runtime_error(img.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr))
    throw std::runtime_error(img.message);
  // The second call sets size to the bytes really written, so anything beyond it is cut off.
  out.resize(size);
  return out;
}

// Appends one PNG chunk: big-endian data length, four-letter type, data, CRC. The length counts
// the data alone, but the CRC covers type and data, which is why those two are joined in body
// first.
void AppendChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace

std::string Png(const Picture& p) { return WritePng(p.width, p.height, PNG_FORMAT_RGB, p.rgb.data()); }

// The colours are stored as given, not multiplied by alpha, since PNG holds straight alpha. Any
// premultiplied result in a test is therefore the decoder's work.
std::string PngWithAlpha(const Picture& p, uint8_t alpha) {
  std::vector<uint8_t> rgba;
  rgba.reserve(p.rgb.size() / 3 * 4);
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], alpha});
  }
  return WritePng(p.width, p.height, PNG_FORMAT_RGBA, rgba.data());
}

std::string Gif(const Picture& p) {
  struct Sink {
    std::string out;
  } sink;
  // giflib takes a plain function pointer, so the lambda captures nothing and reaches the sink
  // through UserData.
  auto write = [](GifFileType* g, const GifByteType* data, int n) -> int {
    static_cast<Sink*>(g->UserData)->out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  };
  int err = 0;
  GifFileType* g = EGifOpen(&sink, write, &err);
  if (g == nullptr) throw std::runtime_error("EGifOpen");
  // A 6 x 6 x 6 colour cube plus greys: fine enough for test pictures.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  // Entry r * 36 + g * 6 + b holds the colour (r * 51, g * 51, b * 51) for steps 0 to 5. The index
  // computed for each pixel below must use the same order.
  for (int i = 0; i < 216; ++i) {
    map->Colors[i] = {static_cast<GifByteType>((i / 36) * 51), static_cast<GifByteType>(((i / 6) % 6) * 51),
                      static_cast<GifByteType>((i % 6) * 51)};
  }
  // The remaining 40 entries run evenly from 0 at index 216 to 255 at index 255.
  for (int i = 216; i < 256; ++i) {
    const auto v = static_cast<GifByteType>((i - 216) * 255 / 39);
    map->Colors[i] = {v, v, v};
  }
  // The version is part of the file's first bytes, so it must be set before the screen descriptor
  // is written.
  EGifSetGifVersion(g, true);
  if (EGifPutScreenDesc(g, static_cast<int>(p.width), static_cast<int>(p.height), 8, 0, map) == GIF_ERROR ||
      EGifPutImageDesc(g, 0, 0, static_cast<int>(p.width), static_cast<int>(p.height), false, nullptr) == GIF_ERROR)
    throw std::runtime_error("EGifPut");
  std::vector<GifPixelType> line(p.width);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t* c = p.Pixel(x, y);
      // Adding 25 rounds to the nearest step. (200, 100, 50) gives steps 4, 2 and 1, so index 4 *
      // 36 + 2 * 6 + 1 = 157.
      line[x] = static_cast<GifPixelType>(((c[0] + 25) / 51) * 36 + ((c[1] + 25) / 51) * 6 + (c[2] + 25) / 51);
    }
    if (EGifPutLine(g, line.data(), static_cast<int>(p.width)) == GIF_ERROR) throw std::runtime_error("EGifPutLine");
  }
  GifFreeMapObject(map);
  // Closing writes the GIF trailer, so sink.out is complete only after this call.
  EGifCloseFile(g, &err);
  return sink.out;
}

// Uses the codec's own EncodeJpeg, so tests that start from a JPEG also depend on that encoder
// working.
std::string Jpeg(const Picture& p, int quality) {
  auto j = EncodeJpeg(p, quality);
  if (!j) throw std::runtime_error(j.error().Text());
  return *j;
}

std::string PngBomb(uint32_t width, uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  // The length is given explicitly because the zero bytes would otherwise end the literal early.
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, deflate, no filter, no interlace
  AppendChunk(out, "IHDR", ihdr);
  // Rows of a filter byte and width/8 zero bytes, deflated a row at a time so
  // the whole picture never exists uncompressed here either.
  z_stream zs{};
  deflateInit(&zs, 9);
  // Eight pixels share a byte, rounded up, plus one filter byte: width 300 needs 38 + 1 = 39
  // bytes. The row stays all zero and is fed again for each line.
  std::string row((width + 7) / 8 + 1, '\0'), idat, buf(64 * 1024, '\0');
  for (uint32_t y = 0; y < height; ++y) {
    zs.next_in = reinterpret_cast<Bytef*>(row.data());
    zs.avail_in = static_cast<uInt>(row.size());
    // Only the last row finishes the stream; finishing earlier would end the data before all rows
    // were in.
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means deflate may hold more output, so it is called again until it
    // leaves room.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      idat.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
  }
  deflateEnd(&zs);
  AppendChunk(out, "IDAT", idat);
  AppendChunk(out, "IEND", "");
  return out;
}

std::string JpegDeclaring(uint16_t width, uint16_t height) {
  std::string j = Jpeg(Solid(16, 16, 128, 128, 128));
  // SOF0 (FF C0): length (2), precision (1), height (2), width (2).
  const size_t at = j.find("\xFF\xC0", 0, 2);
  if (at == std::string::npos) throw std::runtime_error("no SOF0");
  // Counted from the marker, bytes 5 and 6 are the height and 7 and 8 the width, high byte first:
  // 60000 is EA 60. The compressed data still describe 16 x 16 pixels.
  j[at + 5] = static_cast<char>(height >> 8);
  j[at + 6] = static_cast<char>(height & 0xFF);
  j[at + 7] = static_cast<char>(width >> 8);
  j[at + 8] = static_cast<char>(width & 0xFF);
  return j;
}

// Feeds one block of 1 MiB of zeros again and again, so memory use does not grow with n. 64 MiB
// takes 64 passes, and the last one finishes the stream because left has reached 0. With n = 0 the
// first pass finishes at once and gives a valid empty stream.
std::string DeflateZeros(size_t n) {
  z_stream zs{};
  deflateInit(&zs, 9);
  std::string zeros(1 << 20, '\0'), buf(1 << 16, '\0'), out;
  size_t left = n;
  while (true) {
    const size_t take = std::min(left, zeros.size());
    left -= take;
    zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      out.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

std::string Deflate(const std::string& data) {
  // compressBound gives the worst-case size; compress2 then replaces n with the real one, to which
  // the string is cut.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(n);
  return out;
}

}  // namespace tendra::codec::testing
