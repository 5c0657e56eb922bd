#include "backend/platform/pdf/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::pdf {
namespace {

namespace fs = std::filesystem;
namespace mk = ::tendra::pdf::testing;

const fs::path kScan = fs::path(TEST_DOCUMENTS_DIR) / "scan-zh-en.pdf";

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int depth = 0;
  int colour = 0;
};

// Reads the IHDR fields of a PNG file; zeros when it is not one.
PngHeader ReadPngHeader(const fs::path& file) {
  auto head = fileio::ReadHead(file, 33);
  PngHeader h;
  if (!head || head->size() < 33 || head->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return h;
  auto be32 = [&](size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(head->data() + at);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  h.width = be32(16);
  h.height = be32(20);
  h.depth = static_cast<unsigned char>((*head)[24]);
  h.colour = static_cast<unsigned char>((*head)[25]);
  return h;
}

// A PDF whose A4 pages (595 x 842 points) draw a 100 x 140 grey image with the
// given content operators (each "/Im0 Do" placed by its cm).
std::string ImagePdf(const std::vector<std::string>& contents) {
  mk::Spec spec;
  spec.treeMediaBox = {0, 0, 595, 842};
  spec.images.push_back({" /Type /XObject /Subtype /Image /Width 100 /Height 140 /ColorSpace /DeviceGray"
                         " /BitsPerComponent 8",
                         std::string(100 * 140, '\x80')});
  for (const std::string& c : contents) {
    mk::Page page;
    page.extraContent = c;
    spec.pages.push_back(std::move(page));
  }
  return mk::Build(spec);
}

// A page that is one picture reports the picture's resolution; a page with a
// smaller picture, with two, or with none reports nothing.
TEST(PdfRender, FullPageImageResolution) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  const fs::path file = tmp.Path() / "images.pdf";
  ASSERT_TRUE(fileio::WriteFileAtomic(file, ImagePdf({
                                                "q 595 0 0 842 0 0 cm /Im0 Do Q",
                                                "q 297 0 0 421 0 0 cm /Im0 Do Q",
                                                "q 595 0 0 842 0 0 cm /Im0 Do Q q 10 0 0 10 0 0 cm /Im0 Do Q",
                                                "q 0 842 -595 0 595 0 cm /Im0 Do Q",
                                                "0 0 m 10 10 l S",
                                            })));
  auto doc = PageRenderer::Open(file, 100);
  ASSERT_TRUE(doc) << doc.error().Text();
  auto dpi = doc->FullPageImageDpi(1);
  ASSERT_TRUE(dpi);
  // 100 pixels across 595 points beat 140 down 842.
  EXPECT_NEAR(*dpi, 100 / (595.0 / 72), 0.01);
  EXPECT_FALSE(doc->FullPageImageDpi(2));
  EXPECT_FALSE(doc->FullPageImageDpi(3));
  // Turned a quarter: the 140 pixels lie across the page's 595 points.
  auto turned = doc->FullPageImageDpi(4);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(*turned, 140 / (595.0 / 72), 0.01);
  EXPECT_FALSE(doc->FullPageImageDpi(5));
  EXPECT_FALSE(doc->FullPageImageDpi(0));
  EXPECT_FALSE(doc->FullPageImageDpi(6));

  // The scan fixture's pages are 150 dpi pictures.
  auto scan = PageRenderer::Open(kScan, 100);
  ASSERT_TRUE(scan);
  for (int64_t page = 1; page <= 3; ++page) {
    auto scanDpi = scan->FullPageImageDpi(page);
    ASSERT_TRUE(scanDpi) << page;
    EXPECT_NEAR(*scanDpi, 150, 1) << page;
  }
}

TEST(PdfRender, EveryPageBecomesAPngAtTheAskedResolution) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  auto doc = PageRenderer::Open(kScan, 100);
  ASSERT_TRUE(doc) << doc.error().Text();
  ASSERT_EQ(doc->PageCount(), 3);
  for (int64_t page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    fs::path out = tmp.Path() / ("p" + std::to_string(page) + ".png");
    ASSERT_TRUE(doc->RenderPagePng(page, 200, 100'000'000, out));
    PngHeader h = ReadPngHeader(out);
    // The fixture's pages are A4 (595.68 x 841.92 pt).
    EXPECT_NEAR(h.width, 595.68 / 72 * 200, 2);
    EXPECT_NEAR(h.height, 841.92 / 72 * 200, 2);
    EXPECT_EQ(h.depth, 8);
    // poppler stores its grey pictures as grey or as RGB, depending on its version.
    EXPECT_TRUE(h.colour == 0 || h.colour == 2) << h.colour;
  }
}

TEST(PdfRender, AnOversizedPictureIsScaledIntoThePixelBudget) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  auto doc = PageRenderer::Open(kScan, 100);
  ASSERT_TRUE(doc) << doc.error().Text();
  fs::path out = tmp.Path() / "small.png";
  ASSERT_TRUE(doc->RenderPagePng(1, 300, 200'000, out));
  PngHeader h = ReadPngHeader(out);
  ASSERT_GT(h.width, 0u);
  EXPECT_LE(uint64_t{h.width} * h.height, 200'000u);
  EXPECT_GT(uint64_t{h.width} * h.height, 150'000u);
  // A budget no readable picture fits is refused rather than rendered as a dot.
  EXPECT_FALSE(doc->RenderPagePng(1, 300, 100, tmp.Path() / "dot.png"));
}

TEST(PdfRender, RefusesWhatItCannotOrMustNotRead) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path garbage = tmp.Path() / "garbage.pdf";
  std::ofstream(garbage) << "%PDF-1.4\nthis is not a pdf at all\n";
  fs::path truncated = tmp.Path() / "truncated.pdf";
  {
    auto whole = fileio::ReadFile(kScan);
    ASSERT_TRUE(whole);
    std::ofstream(truncated, std::ios::binary) << whole->substr(0, 200);
  }
  struct Case {
    fs::path file;
    int64_t maxPages;
    std::string error;
  } cases[] = {
      {tmp.Path() / "missing.pdf", 100, "open pdf: cannot read"},
      {garbage, 100, "open pdf: cannot read"},
      {truncated, 100, "open pdf: cannot read"},
      {kScan, 2, "[ERR_TOO_LARGE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto doc = PageRenderer::Open(c.file, c.maxPages);
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().Text().starts_with(c.error)) << doc.error().Text();
  }

  auto doc = PageRenderer::Open(kScan, 100);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->RenderPagePng(0, 100, 1'000'000, tmp.Path() / "zero.png"));
  EXPECT_FALSE(doc->RenderPagePng(4, 100, 1'000'000, tmp.Path() / "four.png"));
  auto unwritable = doc->RenderPagePng(1, 50, 1'000'000, tmp.Path() / "no-such-dir" / "p.png");
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().Text().find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace tendra::pdf
