/*
 * Checks format sniffing, header-only size reading, decoding under a pixel cap, JPEG encoding and
 * capped zlib inflation. The pictures and streams come from the helpers in testing/pictures.h or
 * from short literals, so the tests need no files on disk. Valid input is compared with the source
 * picture, exactly or within a tolerance, while damaged or oversized input must come back as an
 * error, in many cases with a given text.
 */
#include "backend/platform/image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/platform/image/flate.h"
#include "backend/platform/image/testing/pictures.h"

namespace tendra::codec {
namespace {

using ::testing::HasSubstr;
namespace t = testing;

struct RoundTrip {
  const char* name;
  Format format;
  std::string bytes;
  int tolerance;  // per channel: JPEG is lossy, the GIF palette coarse
};

TEST(Decode, EachFormatGivesItsSizeAndColours) {
  const Picture src = t::Solid(37, 11, 200, 100, 50);
  // The GIF writer rounds each channel to a multiple of 51, so a value can move by at most 25.
  // Here 200, 100 and 50 become 204, 102 and 51.
  const std::vector<RoundTrip> cases{
      {"png", Format::kPng, t::Png(src), 0},
      {"jpeg", Format::kJpeg, t::Jpeg(src), 4},
      {"gif", Format::kGif, t::Gif(src), 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sniff(c.bytes), c.format);
    auto info = ReadInfo(c.bytes);
    ASSERT_TRUE(info) << info.error().Text();
    EXPECT_EQ(info->width, 37u);
    EXPECT_EQ(info->height, 11u);
    auto pic = Decode(c.bytes);
    ASSERT_TRUE(pic) << pic.error().Text();
    ASSERT_EQ(pic->width, 37u);
    ASSERT_EQ(pic->height, 11u);
    ASSERT_EQ(pic->rgb.size(), 37u * 11 * 3);
    // The last pixel of the last row shows a wrong stride or an unfinished decode. A row is 37 * 3
    // = 111 bytes, not a multiple of 4, so row padding left in the buffer would shift it.
    const uint8_t* px = pic->Pixel(36, 10);
    EXPECT_NEAR(px[0], 200, c.tolerance);
    EXPECT_NEAR(px[1], 100, c.tolerance);
    EXPECT_NEAR(px[2], 50, c.tolerance);
  }
}

TEST(Decode, PixelsKeepTheirPlace) {
  // A left half black and a right half white tells rows and columns apart.
  const Picture src = t::Make(16, 8, [](uint32_t x, uint32_t y, uint8_t c[3]) {
    c[0] = c[1] = c[2] = (x >= 8) ? 255 : 0;
    // Blue is raised in the bottom row only, so a vertical flip or a red and blue swap changes the
    // bytes too.
    if (y == 7) c[2] = 255;
  });
  auto pic = Decode(t::Png(src));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->rgb, src.rgb);
}

TEST(Decode, TransparencyIsPremultiplied) {
  const Picture white = t::Solid(4, 4, 255, 255, 255);
  // The file stores white with alpha 0, so a 0 here shows that the colour was multiplied by alpha
  // and not just copied.
  auto clear = Decode(t::PngWithAlpha(white, 0));
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->Pixel(1, 1)[0], 0);
  // 255 * 128 / 255 = 128.
  auto half = Decode(t::PngWithAlpha(white, 128));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->Pixel(1, 1)[0], 128);
}

TEST(Decode, HostileAndDamagedPicturesAreRefused) {
  const std::string png = t::Png(t::Pattern(64, 64, 3));
  const std::string jpeg = t::Jpeg(t::Pattern(64, 64, 3));
  const std::string gif = t::Gif(t::Pattern(64, 64, 3));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const std::vector<Case> cases{
      // 64 million pixels from about 8 KB: refused on the header alone.
      {"png bomb", t::PngBomb(8000, 8000), "image too large: 8000 x 8000 pixels"},
      {"jpeg declaring 60000 x 60000", t::JpegDeclaring(60000, 60000), "image too large: 60000 x 60000 pixels"},
      {"truncated png", png.substr(0, png.size() / 2), "decode png"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "decode jpeg"},
      {"truncated gif", gif.substr(0, gif.size() / 2), "decode gif"},
      {"png signature only", png.substr(0, 8), "decode png"},
      {"bmp", std::string("BM") + std::string(60, '\0'), "unknown image format"},
      {"empty", "", "unknown image format"},
  };
  // The expected text shows which stage refused the input: the size check, the format's own
  // decoder, or sniffing. Eight signature bytes are enough to pick PNG, so that case must fail in
  // the decoder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = Decode(c.bytes);
    ASSERT_FALSE(pic);
    EXPECT_THAT(pic.error().Text(), HasSubstr(c.error));
  }
  // Reading the header applies no pixel cap, so a caller can still learn the size of a picture
  // that Decode refuses.
  ASSERT_TRUE(ReadInfo(t::PngBomb(8000, 8000)));
  EXPECT_EQ(ReadInfo(t::PngBomb(8000, 8000))->width, 8000u);
}

TEST(Decode, TheCapIsTheCallers) {
  const std::string bomb = t::PngBomb(300, 200);
  // 300 x 200 is exactly 60,000 pixels: a cap one below refuses the picture, and a cap equal to
  // the count accepts it.
  EXPECT_FALSE(Decode(bomb, Limits{.maxPixels = 59'999}));
  auto pic = Decode(bomb, Limits{.maxPixels = 60'000});
  ASSERT_TRUE(pic) << pic.error().Text();
  EXPECT_EQ(pic->Pixel(299, 199)[0], 0);
}

TEST(EncodeJpeg, DecodesBackAtItsSize) {
  const Picture src = t::Pattern(96, 48, 1);
  auto j = EncodeJpeg(src, 72);
  ASSERT_TRUE(j);
  EXPECT_EQ(Sniff(*j), Format::kJpeg);
  auto back = Decode(*j);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 96u);
  EXPECT_EQ(back->height, 48u);
  // A picture without pixels must give an error, not an empty JPEG.
  EXPECT_FALSE(EncodeJpeg(Picture{}, 72));
}

TEST(InflateZlib, RoundTripsAndStopsAtTheCap) {
  const std::string text(100'000, 'x');
  const std::string z = t::Deflate(text);
  auto ok = InflateZlib(z, 100'000);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(*ok, text);

  // The cap is inclusive: 100,000 bytes of output passed above, and one byte less must fail.
  auto over = InflateZlib(z, 99'999);
  ASSERT_FALSE(over);
  EXPECT_THAT(over.error().Text(), HasSubstr("output exceeds 99999 bytes"));

  // 64 MiB of zeros in about 64 KB, against a 1 MiB cap.
  const std::string bomb = t::DeflateZeros(64u << 20);
  EXPECT_LT(bomb.size(), 100'000u);
  auto capped = InflateZlib(bomb, 1u << 20);
  ASSERT_FALSE(capped);
  EXPECT_THAT(capped.error().Text(), HasSubstr("output exceeds"));

  // The cap is far above the 100,000 bytes of text, so these must fail because the stream is cut,
  // malformed or empty.
  EXPECT_FALSE(InflateZlib(z.substr(0, z.size() / 2), 1u << 20));
  EXPECT_FALSE(InflateZlib("not zlib at all", 1u << 20));
  EXPECT_FALSE(InflateZlib("", 1u << 20));
}

}  // namespace
}  // namespace tendra::codec
