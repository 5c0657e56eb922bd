/*
 * Checks the perceptual hash on generated pictures and the distance on fixed strings. An exact
 * hash is expected only for black pictures; patterned ones are compared by distance, with 10 bits
 * as the dividing line.
 */
#include "backend/domain/image/phash.h"

#include <gtest/gtest.h>

#include "backend/platform/image/testing/pictures.h"

namespace tendra::image {
namespace {

namespace pt = codec::testing;

TEST(PHash, BlackIsSixteenZerosWhateverTheFormatOrShape) {
  // The coefficients of a black grid are all 0, so none is strictly above the median and no bit is
  // set. The white picture with alpha 0 must hash the same, so full transparency counts as black.
  for (const std::string& bytes : {pt::Png(pt::Solid(40, 30, 0, 0, 0)), pt::Jpeg(pt::Solid(40, 30, 0, 0, 0)),
                                   pt::Gif(pt::Solid(40, 30, 0, 0, 0)), pt::Png(pt::Solid(1, 50, 0, 0, 0)),
                                   pt::PngWithAlpha(pt::Solid(8, 8, 255, 255, 255), 0)}) {
    auto h = ComputePHash(bytes);
    ASSERT_TRUE(h) << h.error().Text();
    EXPECT_EQ(*h, "0000000000000000");
  }
}

TEST(PHash, TellsPicturesApartAndSurvivesReEncoding) {
  const codec::Picture p1 = pt::Pattern(120, 90, 1), p2 = pt::Pattern(120, 90, 2);
  auto png1 = ComputePHash(pt::Png(p1));
  auto jpg1 = ComputePHash(pt::Jpeg(p1, 85));
  auto png2 = ComputePHash(pt::Png(p2));
  ASSERT_TRUE(png1 && jpg1 && png2);
  EXPECT_EQ(png1->size(), 16u);
  EXPECT_LE(HammingDistance(*png1, *jpg1), 10) << *png1 << " " << *jpg1;
  EXPECT_GT(HammingDistance(*png1, *png2), 10) << *png1 << " " << *png2;
  // Bit 63 is never set: the first digit is at most 7.
  EXPECT_LE((*png1)[0], '7');
}

TEST(PHash, DecoderErrorsPassThrough) {
  // BMP data is not decoded, so hashing fails in the decoder, whose text must come back unchanged.
  auto bmp = ComputePHash(std::string("BM") + std::string(100, '\x01'));
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error().Text(), "unknown image format");
  auto bomb = ComputePHash(pt::PngBomb(8000, 8000));
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().Text().find("image too large"), std::string::npos);
}

TEST(HammingDistance, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // 64 is both the greatest distance of two full hashes and the answer for unusable input. Short
  // hashes of equal, even length do compare: 0f against f0 gives 4 + 4 = 8.
  const Case cases[] = {
      {"00000000000000ff", "0000000000000000", 8},
      {"ffffffffffffffff", "0000000000000000", 64},
      {" 00000000000000FF ", "00000000000000ff", 0},
      {"0123456789abcdef", "0123456789abcdef", 0},
      {"00000000000000ff", "000000000000ff", 64},  // lengths differ
      {"000000000000000g", "0000000000000000", 64},
      {"", "", 64},
      {"abc", "abd", 64},  // odd length
      {"0f", "f0", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(HammingDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace tendra::image
