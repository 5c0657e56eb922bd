/*
 * Checks the image-derivative cache against pictures generated in memory, comparing decoded sizes,
 * estimated lengths and file contents rather than stored sample files. The scaling, Base64 and
 * vector-format tests call plain functions and need no root. The fixture tests share the
 * process-wide root, so they set it before use and clear it afterwards. In those, data goes from
 * picture bytes to a digest, then to a file under the root, and is read back both directly and
 * through the data URL functions.
 */
#include "backend/domain/image/deriv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/platform/image/image.h"
#include "backend/platform/image/testing/pictures.h"

namespace tendra::image {
namespace {

namespace fs = std::filesystem;
namespace pt = codec::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Undecodable bytes give 0 by 0, which no expected size equals, so a broken JPEG fails the
// comparison instead of crashing the test.
std::pair<uint32_t, uint32_t> SizeOf(const std::string& jpeg) {
  auto info = codec::ReadInfo(jpeg);
  return info ? std::pair{info->width, info->height} : std::pair<uint32_t, uint32_t>{0, 0};
}

// Random pixels compress badly, so the JPEG grows clearly with its side and can be pushed over a
// byte limit. The fixed seed makes the picture the same on each run; one 32-bit draw supplies all
// three channels of a pixel.
codec::Picture Noise(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  return pt::Make(w, h, [&](uint32_t, uint32_t, uint8_t c[3]) {
    const uint32_t v = rng();
    c[0] = static_cast<uint8_t>(v);
    c[1] = static_cast<uint8_t>(v >> 8);
    c[2] = static_cast<uint8_t>(v >> 16);
  });
}

// Each test gets its own root and leaves none behind.
class DerivTest : public ::testing::Test {
 protected:
  // The added spaces check that the setter trims: FilePathsAndTheirSafety expects the plain path
  // back.
  void SetUp() override { SetDerivCacheRoot("  " + dir_.Path().string() + "  "); }
  // The root is global to the process, so it is cleared here, before the fixture and its folder
  // are destroyed, or later tests would inherit it.
  void TearDown() override { SetDerivCacheRoot(""); }
  fileio::TempDir dir_;
};

TEST(EncodePreviewJPEG, ThumbnailSizes) {
  struct Case {
    uint32_t w, h, wantW, wantH;
  };
  // The longer side becomes 96 and the other follows: 100x50 gives 96x48. A 3000x1 strip would
  // scale to a height of 0.03, which is held at 1. 60x40 and 96x96 are already small enough and
  // keep their size, while 97x97 is the first square that shrinks.
  const Case cases[] = {{100, 50, 96, 48}, {50, 100, 48, 96}, {60, 40, 60, 40}, {3000, 1, 96, 1}, {96, 96, 96, 96},
                        {97, 97, 96, 96}};
  for (const Case& c : cases) {
    auto thumb = ThumbnailJPEG(pt::Png(pt::Pattern(c.w, c.h, 1)));
    ASSERT_TRUE(thumb) << c.w << "x" << c.h;
    EXPECT_EQ(SizeOf(*thumb), std::pair(c.wantW, c.wantH)) << c.w << "x" << c.h;
  }
  // GIF and JPEG sources too; a vector picture or nothing gives nothing.
  EXPECT_EQ(SizeOf(encodePreviewJPEG(pt::Gif(pt::Pattern(200, 100, 2)), 96).value()), std::pair(96u, 48u));
  // The width is 10 * 96 / 300 = 3.2, expected as 3.
  EXPECT_EQ(SizeOf(encodePreviewJPEG(pt::Jpeg(pt::Pattern(10, 300, 2)), 96).value()), std::pair(3u, 96u));
  EXPECT_FALSE(encodePreviewJPEG(" EMF" + std::string(100, '\x07'), 96));
  EXPECT_FALSE(encodePreviewJPEG("", 96));
  // A side of 0 leaves no picture to draw, so the result is empty even for valid input.
  EXPECT_FALSE(encodePreviewJPEG(pt::Png(pt::Pattern(8, 8, 1)), 0));
  // 8000 by 8000 is 64 million pixels; the call must end without a picture.
  EXPECT_FALSE(encodePreviewJPEG(pt::PngBomb(8000, 8000), 96));
}

TEST(PreviewJPEGBounded, HalvesTheSideUntilTheDataURLFits) {
  const std::string png = pt::Png(Noise(700, 700, 3));
  // The same estimate as the header gives, with the multiplication first so that the integer
  // division loses less than one byte.
  const auto est = [](const std::string& j) { return static_cast<int64_t>(j.size()) * 4 / 3 + 32; };
  const std::string at160 = encodePreviewJPEG(png, 160).value();
  const std::string at80 = encodePreviewJPEG(png, 80).value();
  // The limits below are built from these two estimates, so they only separate the two sides if
  // the smaller picture really has the smaller one.
  ASSERT_LT(est(at80), est(at160));

  // The sides tried are 1280, 640, 320, 160 and 80. One byte less than the 160 estimate rules out
  // 160, so 80 is the first that fits.
  auto fit80 = PreviewJPEGBounded(png, 1280, 0, est(at160) - 1);
  ASSERT_TRUE(fit80);
  EXPECT_EQ(SizeOf(*fit80), std::pair(80u, 80u));
  // A limit equal to the estimate still fits: the bound is inclusive.
  auto fit160 = PreviewJPEGBounded(png, 1280, 0, est(at160));
  ASSERT_TRUE(fit160);
  EXPECT_EQ(SizeOf(*fit160), std::pair(160u, 160u));
  // After 80 comes 40, which is below 64 and is not tried, so the search ends empty.
  EXPECT_FALSE(PreviewJPEGBounded(png, 1280, 0, est(at80) - 1));  // not even 80 fits
  // Never enlarged; no output limit takes the first side.
  EXPECT_EQ(SizeOf(PreviewJPEGBounded(png, 1280, 0, 0).value()), std::pair(700u, 700u));
  EXPECT_FALSE(PreviewJPEGBounded(png, 1280, static_cast<int64_t>(png.size()) - 1, 0));  // input limit
  // A starting side of 63 is already below the smallest side tried, so nothing is encoded even
  // with both limits off.
  EXPECT_FALSE(PreviewJPEGBounded(png, 63, 0, 0));
}

TEST_F(DerivTest, FilePathsAndTheirSafety) {
  const std::string root = dir_.Path().string();
  EXPECT_EQ(DerivCacheRoot(), root);
  // 64 digits, the full length of a SHA-256 digest; its first two, "ab", name the subfolder.
  const std::string d = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
  const std::string want = root + "/ab/" + d + ".t.jpg";
  struct Case {
    std::string digest, kind;
    std::optional<std::string> safe;  // SafeDerivFilePath
    bool direct;                      // derivFilePath gives a path
  };
  // Cleaning keeps only hexadecimal digits, so the path made of dots and slashes shrinks to the
  // four digits "ecad", short of the 16 needed, and cannot lead out of the root.
  const Case cases[] = {
      {d, "t", want, true},
      {"  " + std::string("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789") + " ", "t", want, true},
      {d + "ffff", "t", want, true},                        // cut to 64 digits
      {d, " T ", want, false},                              // the kind is cleaned only by the safe form
      {d, "x", std::nullopt, false},
      {"../../../etc/passwd/../..", "t", std::nullopt, false},  // too few digits left
      {"0123456789abcde", "p", std::nullopt, false},        // 15 digits
  };
  // Both functions get the same raw input; they differ only in whether the kind is cleaned first,
  // which the " T " row shows.
  for (const Case& c : cases) {
    EXPECT_EQ(SafeDerivFilePath(c.digest, c.kind), c.safe) << c.digest << "/" << c.kind;
    EXPECT_EQ(derivFilePath(c.digest, c.kind).has_value(), c.direct) << c.digest << "/" << c.kind;
  }
  // Exactly 16 digits is the shortest digest accepted, the other side of the 15-digit row above.
  EXPECT_EQ(derivFilePath("0123456789abcdef", "p").value(), root + "/01/0123456789abcdef.p.jpg");

  WriteDerivJPEG(d, "t", "jpeg bytes");
  EXPECT_EQ(ReadDerivJPEG(d, "t").value(), "jpeg bytes");
  // Reading takes the kind as written, so " T " finds nothing although the "t" file exists.
  EXPECT_FALSE(ReadDerivJPEG(d, " T "));
  EXPECT_FALSE(ReadDerivJPEG(d, "p"));
  EXPECT_EQ(ThumbJPEGBytes(d).value(), "jpeg bytes");
  struct stat st {};
  // The mask keeps the permission bits only: the file is readable by everyone and writable by its
  // owner, and the subfolder made for it can be entered by everyone.
  ASSERT_EQ(::stat(want.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((root + "/ab").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An empty file is absent; empty bytes are never written.
  ASSERT_TRUE(fileio::WriteFileAtomic(root + "/ab/" + d + ".p.jpg", ""));
  EXPECT_FALSE(HasDerivJPEG(d, "p"));
  WriteDerivJPEG(d, "p", "");
  EXPECT_FALSE(HasDerivJPEG(d, "p"));
}

TEST_F(DerivTest, WithoutARootNothingIsReadOrWritten) {
  const std::string d(64, 'a');
  // Written while a root is set, so the failed read further down is due to the cleared root and
  // not to a missing file.
  WriteDerivJPEG(d, "t", "x");
  SetDerivCacheRoot("");
  EXPECT_FALSE(ReadDerivJPEG(d, "t"));
  EXPECT_FALSE(SafeDerivFilePath(d, "t"));
  WriteDerivJPEG(d, "p", "x");
  EXPECT_FALSE(ThumbDataURLForSHA(d, pt::Png(pt::Pattern(8, 8, 1))).empty());  // made, not stored
  // With the root back, a "p" file would be visible if the write made without a root had landed
  // there.
  SetDerivCacheRoot(dir_.Path().string());
  EXPECT_FALSE(HasDerivJPEG(d, "p"));
}

TEST_F(DerivTest, ThumbnailsAreCachedAndLargePicturesGoThroughAPreview) {
  const std::string small = pt::Png(pt::Pattern(300, 150, 1));
  const std::string ds = hash::Sha256Hex(small);
  const std::string url = ThumbDataURLForSHA(ds, small);
  ASSERT_THAT(url, StartsWith("data:image/jpeg;base64,"));
  const std::string thumb = ReadDerivJPEG(ds, "t").value();
  EXPECT_EQ(url, JPEGDataURL(thumb));
  EXPECT_EQ(SizeOf(thumb), std::pair(96u, 48u));
  // The small picture is scaled directly, so no preview is left behind.
  EXPECT_FALSE(HasDerivJPEG(ds, "p"));
  // Empty bytes cannot be decoded, so an equal URL can only come from the stored file.
  EXPECT_EQ(ThumbDataURLForSHA(ds, ""), url);  // served from the cache

  // A JPEG over 512 KiB: its thumbnail comes from a new preview, and both stay.
  const std::string large = pt::Jpeg(Noise(800, 600, 5), 97);
  ASSERT_GT(large.size(), kThumbInputLimit);
  const std::string dl = hash::Sha256Hex(large);
  EXPECT_FALSE(ThumbDataURLForSHA(dl, large).empty());
  EXPECT_EQ(SizeOf(ReadDerivJPEG(dl, "t").value()), std::pair(96u, 72u));
  EXPECT_EQ(SizeOf(ReadDerivJPEG(dl, "p").value()), std::pair(800u, 600u));

  // A preview made first brings its thumbnail along.
  const std::string other = pt::Png(pt::Pattern(2000, 1000, 6));
  const std::string dp = hash::Sha256Hex(other);
  const std::string purl = PreviewDataURLForSHA(dp, other);
  EXPECT_EQ(purl, JPEGDataURL(ReadDerivJPEG(dp, "p").value()));
  EXPECT_EQ(SizeOf(ReadDerivJPEG(dp, "p").value()), std::pair(1280u, 640u));
  EXPECT_EQ(SizeOf(ReadDerivJPEG(dp, "t").value()), std::pair(96u, 48u));
  EXPECT_EQ(PreviewDataURLForSHA(dp, ""), purl);

  // A vector picture yields neither.
  const std::string emf = " EMF" + std::string(100, '\x07');
  EXPECT_EQ(ThumbDataURLForSHA(hash::Sha256Hex(emf), emf), "");
  EXPECT_EQ(PreviewDataURLForSHA(hash::Sha256Hex(emf), emf), "");
  // A failed conversion must leave no file, or later lookups would find a derivative that was
  // never made.
  EXPECT_FALSE(HasDerivJPEG(hash::Sha256Hex(emf), "t"));
  EXPECT_FALSE(HasDerivJPEG(hash::Sha256Hex(emf), "p"));
}

TEST(DataURL, StandardBase64WithPadding) {
  EXPECT_EQ(JPEGDataURL(""), "data:image/jpeg;base64,");
  // One, two and three input bytes cover the padding cases: two signs, one sign and none.
  EXPECT_EQ(JPEGDataURL("a"), "data:image/jpeg;base64,YQ==");
  EXPECT_EQ(JPEGDataURL("ab"), "data:image/jpeg;base64,YWI=");
  EXPECT_EQ(JPEGDataURL("abc"), "data:image/jpeg;base64,YWJj");
  // The explicit length keeps the final zero byte, which would otherwise end the text. The leading
  // slashes show the standard alphabet, not the URL-safe one.
  EXPECT_EQ(JPEGDataURL(std::string("\xff\xfe\xfd\x00", 4)), "data:image/jpeg;base64,//79AA==");
  EXPECT_EQ(ThumbnailDataURL(""), "");
  EXPECT_EQ(ThumbnailDataURL(std::string(kThumbInputLimit + 1, 'x')), "");
}

TEST(NonRaster, FormatsNamesAndTheHint) {
  struct Case {
    const char* format;
    const char* name;
    bool want;
  };
  // A format that is not blank decides alone: " WMF " wins over "a.png", and "png" over "a.emf".
  // The name counts only when the format is blank, and then by its extension, so a file called
  // just "emf" does not match.
  const Case cases[] = {{"emf", "", true},   {" WMF ", "a.png", true}, {"", "media/Y.EMZ", true},
                        {"", "a\\b.wmz", true}, {"png", "a.emf", false},  {"", "emf", false},
                        {"", "", false},        {"jpeg", "", false}};
  for (const Case& c : cases) EXPECT_EQ(IsNonRasterEmbed(c.format, c.name), c.want) << c.format << "|" << c.name;
  // A blank format names both families; a given one is trimmed and upper-cased.
  EXPECT_THAT(UnsupportedEmbedHint(""), StartsWith("矢量图（EMF/WMF，"));
  EXPECT_THAT(UnsupportedEmbedHint(" Emf "), StartsWith("矢量图（EMF，"));
  const std::string hint = UnsupportedEmbedHint("wmf");
  // The wording is fixed as shown to the user, and the two checks after it keep particular program
  // names out of it.
  EXPECT_THAT(hint, HasSubstr("已按文件指纹比对；本软件无法渲染预览，请在原编辑软件中打开原文件查看，或另存为 PNG/JPEG 后再看缩略图。"));
  EXPECT_THAT(hint, Not(HasSubstr("Visio")));
  EXPECT_THAT(hint, Not(HasSubstr("Word")));
}

}  // namespace
}  // namespace tendra::image
