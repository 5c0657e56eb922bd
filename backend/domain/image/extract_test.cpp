/*
 * Writes DOCX and PDF files into temporary directories, runs the extraction, loading and caching
 * functions on them, and compares the results with the pictures that went in. Pictures are told
 * apart by the SHA-256 digest of their bytes, and in a DOCX also by file name, page, page label
 * and drawing ordinal. The cache tests compare addresses of the shared byte objects: an equal
 * address means a stored list was reused, a different one a new extraction. The cache outlives a
 * single test, so those tests reset it before the lookups they rely on.
 */
#include "backend/domain/image/extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "backend/domain/image/testing/media_fixtures.h"

namespace tendra::image {
namespace {

namespace fs = std::filesystem;
namespace pt = codec::testing;
using ::testing::HasSubstr;
using namespace image::testing;

// One expected picture. The phash flag says only whether a hash must be present, not its value;
// ordinal is compared with ParaIndex, and 0 in both ordinal and page stands for a picture that no
// drawing places.
struct Want {
  std::string fileName, format;
  bool phash;
  int64_t ordinal, page;
  std::string label;
};

// Compares position by position, so the order of extraction is checked too. A failed size check
// returns from this helper only, which keeps got[i] within bounds; the calling test then goes on.
void ExpectImages(const std::vector<EmbeddedImage>& got, const std::vector<Want>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].fileName);
    EXPECT_EQ(got[i].FileName, want[i].fileName);
    EXPECT_EQ(got[i].Format, want[i].format);
    EXPECT_EQ(!got[i].PHash.empty(), want[i].phash) << got[i].PHash;
    EXPECT_EQ(got[i].ParaIndex, want[i].ordinal);
    EXPECT_EQ(got[i].Page, want[i].page);
    EXPECT_EQ(got[i].PageLabel, want[i].label);
    EXPECT_EQ(got[i].SHA256.size(), 64u);
  }
}

TEST(ExtractDOCX, MediaRulesPagesLabelsAndOrdinals) {
  fileio::TempDir dir;
  const MediaDocx fx = WriteMediaDocx(dir.Path() / "bid.docx");
  auto got = ExtractFingerprintsFromPath(fx.path);
  ASSERT_TRUE(got) << got.error().Text();
  // image2.png repeats image1.png's bytes and is dropped; .svg is outside the
  // table; the 15-byte part is too short; the 16-byte one is listed unhashed;
  // the BMP and the 2 MB PNG get digests but no hash; image5.JPG no drawing uses.
  ExpectImages(*got, {
                         {"image1.png", "png", true, 1, 1, "I"},
                         {"image3.emf", "emf", false, 3, 2, "II"},
                         {"image5.JPG", "jpeg", true, 0, 0, ""},
                         {"tiny16.gif", "gif", false, 0, 0, ""},
                         {"image6.bmp", "bmp", false, 5, 2, "II"},
                         {"big.png", "png", false, 0, 0, ""},
                     });
  EXPECT_EQ((*got)[0].SHA256, hash::Sha256Hex(fx.png));
  EXPECT_EQ((*got)[3].Size, 16);
  // Being above kMaxHashBytes is what leaves big.png without a perceptual hash, although png is a
  // format that gets one.
  EXPECT_GT((*got)[5].Size, static_cast<int64_t>(kMaxHashBytes));
  for (const auto& img : *got) EXPECT_FALSE(img.Data);

  auto withBytes = ExtractFromPath(fx.path);
  ASSERT_TRUE(withBytes);
  ASSERT_EQ(withBytes->size(), got->size());
  EXPECT_EQ((*withBytes)[0].Bytes(), fx.png);
  EXPECT_EQ((*withBytes)[0].PHash, (*got)[0].PHash);
}

TEST(ExtractDOCX, RealDocumentWithTwoPictures) {
  auto got = ExtractFingerprintsFromPath(std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx");
  ASSERT_TRUE(got) << got.error().Text();
  // The second picture is on page 5 with the label 3, so mixing up the counted page and its label
  // would fail here.
  ExpectImages(*got, {{"image1.png", "png", true, 1, 1, ""}, {"image2.png", "png", true, 2, 5, "3"}});
}

TEST(ExtractDOCX, PicturesOfAMainPartWithAnotherName) {
  // The package relationships name the main part; its relationships, media
  // and drawings are found through it, never by the usual name.
  fileio::TempDir dir;
  const std::string png = pt::Png(pt::Pattern(20, 20, 8));
  const std::string path = (dir.Path() / "two.docx").string();
  ASSERT_TRUE(zip::testing::MakeDocx(
      path,
      {{"_rels/.rels",
        "<Relationships><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"doc/main.xml\"/></Relationships>"},
       {"doc/main.xml", zip::testing::DocumentXml("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p>" +
                                                  Drawing("rId7") + "</w:p>")},
       {"doc/_rels/main.xml.rels",
        "<Relationships><Relationship Id=\"rId7\" Type=\"image\" Target=\"media/p.png\"/></Relationships>"},
       {"doc/media/p.png", png},
       {"word/media/stray.png", pt::Png(pt::Pattern(20, 20, 9))}}));
  auto got = ExtractFingerprintsFromPath(path);
  ASSERT_TRUE(got) << got.error().Text();
  // The page break in the first paragraph puts the drawing on page 2, yet its ordinal is 1, since
  // ordinals count drawings and not paragraphs. stray.png lies in word/media, outside the main
  // part's folder doc/, and so must not appear.
  ExpectImages(*got, {{"p.png", "png", true, 1, 2, ""}});
  auto fig = LoadDOCXFigureByOrdinal(path, 1);
  ASSERT_TRUE(fig) << fig.error().Text();
  EXPECT_EQ(fig->Bytes(), png);
  EXPECT_EQ(LoadImagesBySHASet(path, {hash::Sha256Hex(png)}).size(), 1u);
}

TEST(ExtractDOCX, HostilePicturesAreLeftUnhashedAndTheOthersListed) {
  fileio::TempDir dir;
  const std::string good = pt::Png(pt::Pattern(32, 32, 4));
  const std::string truncated = pt::Png(pt::Pattern(32, 32, 5));
  ASSERT_TRUE(zip::testing::MakeDocx((dir.Path() / "h.docx").string(),
                                     {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
                                      {"word/media/bomb.png", pt::PngBomb(8000, 8000)},
                                      {"word/media/huge.jpg", pt::JpegDeclaring(60000, 60000)},
                                      {"word/media/cut.png", truncated.substr(0, truncated.size() / 2)},
                                      {"word/media/good.png", good}}));
  // No drawing uses these four, so each has ordinal 0 and page 0. A picture that cannot be decoded
  // is still listed with its 64-digit digest, which ExpectImages demands; only the perceptual hash
  // is left empty.
  auto got = ExtractFingerprintsFromPath((dir.Path() / "h.docx").string());
  ASSERT_TRUE(got) << got.error().Text();
  ExpectImages(*got, {{"bomb.png", "png", false, 0, 0, ""},
                      {"huge.jpg", "jpeg", false, 0, 0, ""},
                      {"cut.png", "png", false, 0, 0, ""},
                      {"good.png", "png", true, 0, 0, ""}});
}

TEST(Extract, FileLevelOutcomes) {
  fileio::TempDir dir;
  const fs::path notZip = dir.Path() / "broken.docx";
  ASSERT_TRUE(fileio::WriteFileAtomic(notZip, "this is not an archive"));
  auto bad = ExtractFingerprintsFromPath(notZip.string());
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Text(), HasSubstr("open zip"));

  auto missingPdf = ExtractFingerprintsFromPath((dir.Path() / "none.pdf").string());
  ASSERT_FALSE(missingPdf);

  const fs::path empty = dir.Path() / "empty.PDF";
  ASSERT_TRUE(fileio::WriteFileAtomic(empty, ""));
  // The extension is matched without regard to case, and a zero-length PDF is a success with no
  // pictures, because the scan loop runs zero times.
  auto e = ExtractFingerprintsFromPath(empty.string());
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->empty());

  // None of these files exists, so success with an empty list shows that an unsupported extension
  // is settled without needing the file. In dir.docx/file the extension belongs to a directory and
  // does not count.
  for (const char* other : {"a.doc", "a.txt", "noext", "dir.docx/file"}) {
    auto r = ExtractFingerprintsFromPath((dir.Path() / other).string());
    ASSERT_TRUE(r) << other;
    EXPECT_TRUE(r->empty()) << other;
  }
  EXPECT_TRUE(CanExtractEmbeddedImages("C:\\bids\\A.DOCX"));
  EXPECT_TRUE(CanExtractEmbeddedImages("x/y.Pdf"));
  EXPECT_FALSE(CanExtractEmbeddedImages("x.pdf/y"));
  EXPECT_FALSE(CanExtractEmbeddedImages("x.doc"));
}

TEST(ExtractPDF, TheThreeStreamKindsAndTheBounds) {
  fileio::TempDir dir;
  const MediaPdf fx = WriteMediaPdf(dir.Path() / "bid.pdf");
  auto got = ExtractFingerprintsFromPath(fx.path);
  ASSERT_TRUE(got) << got.error().Text();
  // DCT alone, Flate then DCT, raw Flate samples, a damaged Flate stream kept
  // raw; the repeated DCT stream, the Flate bomb, the short stream and the one
  // without "endstream" are not listed.
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0].Format, "jpeg");
  EXPECT_EQ((*got)[0].SHA256, hash::Sha256Hex(fx.dct));
  EXPECT_FALSE((*got)[0].PHash.empty());
  // The first filter here is FlateDecode, so jpeg comes from sniffing the inflated bytes, and the
  // digest covers those bytes rather than the compressed ones.
  EXPECT_EQ((*got)[1].Format, "jpeg");
  EXPECT_EQ((*got)[1].SHA256, hash::Sha256Hex(fx.flateDct));
  EXPECT_FALSE((*got)[1].PHash.empty());
  // Inflated samples carry no picture signature, so the lower-cased filter name becomes the
  // format; that name is outside the hashing rule, hence no perceptual hash.
  EXPECT_EQ((*got)[2].Format, "flatedecode");
  EXPECT_EQ((*got)[2].SHA256, hash::Sha256Hex(fx.rawSamples));
  EXPECT_TRUE((*got)[2].PHash.empty());
  // When inflating fails for a reason other than the size cap, the stream bytes stay as they are
  // and are fingerprinted in that form.
  EXPECT_EQ((*got)[3].Format, "flatedecode");
  EXPECT_EQ((*got)[3].SHA256, hash::Sha256Hex(fx.damagedFlate));
  // The byte scan sets only the format and the fingerprint, so name, page and ordinal keep their
  // defaults.
  for (const auto& img : *got) {
    EXPECT_TRUE(img.FileName.empty());
    EXPECT_EQ(img.Page, 0);
    EXPECT_EQ(img.ParaIndex, 0);
  }
}

TEST(ExtractPDF, APictureAcrossTheScanWindowIsFound) {
  // The scan reads 8 MiB windows; put "/Subtype /Image" across the first
  // boundary and the stream data across nothing in particular.
  fileio::TempDir dir;
  const std::string jpeg = pt::Jpeg(pt::Pattern(16, 16, 2));
  const std::string head = "%PDF-1.4\n%";
  const std::string dictStart = "1 0 obj\n<< /Type /XObject /Sub";
  // Makes everything before "type" exactly 8 MiB: 10 bytes of head, 8388567 of padding, 1 newline
  // and 30 of dictStart. "/Subtype" then begins 4 bytes before the boundary and is found because
  // each window is read with 7 bytes more than its length. The padding continues the PDF comment
  // opened by the last % of head. A change of the window size must be followed here, or the word
  // no longer straddles the boundary.
  const size_t pad = (8u << 20) - head.size() - dictStart.size() - 1;
  const std::string bytes = head + std::string(pad, 'x') + "\n" + dictStart + "type /Image /Filter /DCTDecode >>\nstream\n" +
                            jpeg + "\nendstream\nendobj\n%%EOF\n";
  const fs::path path = dir.Path() / "big.pdf";
  ASSERT_TRUE(fileio::WriteFileAtomic(path, bytes));
  auto got = ExtractFingerprintsFromPath(path.string());
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].SHA256, hash::Sha256Hex(jpeg));
}

TEST(ExtractPDF, RealFixturesWithoutPicturesGiveNone) {
  auto got = ExtractFingerprintsFromPath(std::string(TEST_DOCUMENTS_DIR) + "/pdf-zh-report.pdf");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(got->empty());
}

TEST(LoadImages, BySHAAndByOrdinal) {
  fileio::TempDir dir;
  const MediaDocx fx = WriteMediaDocx(dir.Path() / "bid.docx");
  const std::string d1 = hash::Sha256Hex(fx.png), dj = hash::Sha256Hex(fx.jpeg);
  auto found = LoadImagesBySHASet(fx.path, {d1, dj, std::string(64, '0')});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at(d1).FileName, "image1.png");
  EXPECT_EQ(found.at(d1).Bytes(), fx.png);
  EXPECT_EQ(found.at(dj).Format, "jpeg");
  // A lookup by digest fills in neither the perceptual hash nor the drawing position, so ParaIndex
  // is 0 here although extraction gives image1.png the ordinal 1.
  EXPECT_TRUE(found.at(d1).PHash.empty());
  EXPECT_EQ(found.at(d1).ParaIndex, 0);

  // d1.substr(0, 0) is empty, so the argument is d1 with three spaces before it and one after; the
  // lookup has to trim it.
  auto one = LoadImageBySHA(fx.path, "  " + d1.substr(0, 0) + std::string(1, ' ') + d1 + " ");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->SHA256, d1);
  std::string upper = d1;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(LoadImageBySHA(fx.path, upper));
  // A digest must be given whole: a 15-digit prefix matches nothing, and neither do 63 of the 64
  // digits in the FindBySHA check below.
  EXPECT_FALSE(LoadImageBySHA(fx.path, d1.substr(0, 15)));
  EXPECT_TRUE(LoadImagesBySHASet(fx.path, {}).empty());
  // A missing file gives an empty map, not an error, so a caller cannot tell it from a digest that
  // was not found.
  EXPECT_TRUE(LoadImagesBySHASet((dir.Path() / "missing.docx").string(), {d1}).empty());

  auto all = ExtractFromPath(fx.path);
  ASSERT_TRUE(all);
  ASSERT_TRUE(FindBySHA(*all, dj));
  EXPECT_FALSE(FindBySHA(*all, dj.substr(1)));

  // Figure ordinals: five drawings; the fourth's relation leads nowhere.
  struct Case {
    int64_t ordinal;
    std::string fileName;  // "" when an error is expected
    std::string error;
  };
  // A drawing whose relation leads nowhere still takes its number, so image6.bmp is 5 and not 4.
  // Ordinal 2 gives image2.png although extraction drops it as a repeat of image1.png: loading by
  // ordinal does not remove duplicates.
  const Case cases[] = {
      {1, "image1.png", ""},
      {2, "image2.png", ""},
      {3, "image3.emf", ""},
      {4, "", "figure ordinal 4 has no embed target"},
      {5, "image6.bmp", ""},
      {6, "", "figure ordinal 6 not found"},
      {0, "", "invalid figure ordinal"},
      {-3, "", "invalid figure ordinal"},
  };
  for (const Case& c : cases) {
    auto fig = LoadDOCXFigureByOrdinal(fx.path, c.ordinal);
    if (c.fileName.empty()) {
      ASSERT_FALSE(fig) << c.ordinal;
      EXPECT_EQ(fig.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(fig) << c.ordinal << ": " << fig.error().Text();
    EXPECT_EQ(fig->FileName, c.fileName);
    EXPECT_EQ(fig->ParaIndex, c.ordinal);
    EXPECT_FALSE(fig->Bytes().empty());
    // Loading a figure returns the bytes without a digest; a caller who needs one must hash them.
    EXPECT_TRUE(fig->SHA256.empty());
  }
}

TEST(LoadDOCXFigureByOrdinal, PackageFaults) {
  fileio::TempDir dir;
  const std::string docx = (dir.Path() / "f.docx").string();
  // Targets are relative to word/, the main part's folder. rId1 names a part that is not in the
  // archive; rId2 resolves to word/other/media/elsewhere.png, which is present but outside
  // word/media/.
  const std::string rels =
      "<Relationships><Relationship Id=\"rId1\" Type=\"image\" Target=\"media/gone.png\"/>"
      "<Relationship Id=\"rId2\" Type=\"image\" Target=\"../word/other/media/elsewhere.png\"/></Relationships>";
  ASSERT_TRUE(zip::testing::MakeDocx(docx, {{"word/document.xml",
                                             zip::testing::DocumentXml("<w:p>" + Drawing("rId1") + "</w:p><w:p>" +
                                                                       Drawing("rId2") + "</w:p>")},
                                            {"word/_rels/document.xml.rels", rels},
                                            {"word/other/media/elsewhere.png", pt::Png(pt::Solid(4, 4, 9, 9, 9))}}));
  auto gone = LoadDOCXFigureByOrdinal(docx, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "media gone.png missing");
  // Not under word/media/, found by its base name in another media folder.
  auto elsewhere = LoadDOCXFigureByOrdinal(docx, 2);
  ASSERT_TRUE(elsewhere) << elsewhere.error().Text();
  EXPECT_EQ(elsewhere->Format, "png");

  const std::string noDoc = (dir.Path() / "n.docx").string();
  ASSERT_TRUE(zip::testing::MakeDocx(noDoc, {{"word/media/a.png", pt::Png(pt::Solid(4, 4, 1, 1, 1))}}));
  auto missing = LoadDOCXFigureByOrdinal(noDoc, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "missing document.xml");
  EXPECT_FALSE(LoadDOCXFigureByOrdinal((dir.Path() / "absent.docx").string(), 1));
}

TEST(ExtractFromPathCached, KeepsTwelveFilesAndSeesChanges) {
  ResetExtractCache();
  fileio::TempDir dir;
  std::vector<std::string> paths;
  // Thirteen files is one more than the cache keeps, so loading d0 to d12 in order pushes out d0
  // and leaves d1 to d12.
  for (int i = 0; i < 13; ++i) {
    const std::string p = (dir.Path() / ("d" + std::to_string(i) + ".docx")).string();
    ASSERT_TRUE(zip::testing::MakeDocx(
        p, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
            {"word/media/a.png", pt::Png(pt::Pattern(8, 8, static_cast<uint32_t>(i)))}}));
    paths.push_back(p);
  }
  // The same bytes object comes back while the file's entry is kept (each
  // result is held, so no address is reused).
  std::vector<std::shared_ptr<const std::string>> held;
  auto first = [&](const std::string& p) {
    held.push_back(ExtractFromPathCached(p).value().at(0).Data);
    return held.back().get();
  };
  std::vector<const std::string*> data;
  for (const auto& p : paths) data.push_back(first(p));
  EXPECT_NE(first(paths[1]), nullptr);
  EXPECT_EQ(first(paths[1]), data[1]);   // a hit, and now the most recent
  EXPECT_EQ(first(paths[12]), data[12]);
  EXPECT_NE(first(paths[0]), data[0]);   // the thirteenth evicted the least recent

  // A changed modification time extracts again.
  const std::string* before = first(paths[5]);
  // Only the time moves, by five seconds; the file's bytes stay the same, so a new address shows
  // that the modification time alone makes a stored entry stale.
  fs::last_write_time(paths[5], fs::last_write_time(paths[5]) + std::chrono::seconds(5));
  EXPECT_NE(first(paths[5]), before);

  // Failures are not kept; a path that yields nothing is kept as an empty list.
  EXPECT_FALSE(ExtractFromPathCached((dir.Path() / "absent.docx").string()));
  auto none = ExtractFromPathCached((dir.Path() / "x.txt").string());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ResetExtractCache();
}

TEST(ExtractFromPathCached, ConcurrentCallersShareOneList) {
  ResetExtractCache();
  fileio::TempDir dir;
  const MediaDocx fx = WriteMediaDocx(dir.Path() / "bid.docx");
  std::vector<const std::string*> seen(8);
  {
    // The inner scope makes the jthreads join at its closing brace, so every slot of seen is
    // written before it is read. Each thread writes only its own slot, which needs no lock.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&, i] { seen[i] = ExtractFromPathCached(fx.path).value().at(0).Data.get(); });
  }
  // Callers that miss together all extract; the first to store wins and the
  // others get its list too.
  const std::string* stored = ExtractFromPathCached(fx.path).value().at(0).Data.get();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), stored), 8);
  ResetExtractCache();
}

TEST(ExtractFromPathCached, BoundedByBytes) {
  fileio::TempDir dir;
  std::vector<std::string> paths;
  std::vector<size_t> sizes;
  for (uint32_t i = 0; i < 3; ++i) {
    const std::string p = (dir.Path() / ("b" + std::to_string(i) + ".docx")).string();
    const std::string png = pt::Png(pt::Pattern(64, 64, i));
    ASSERT_TRUE(zip::testing::MakeDocx(p, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
                                           {"word/media/a.png", png}}));
    paths.push_back(p);
    sizes.push_back(png.size());
  }
  std::vector<std::shared_ptr<const std::string>> held;
  auto first = [&](const std::string& p) {
    // Keeps the bytes alive after eviction, so that a later extraction cannot land on the same
    // address and pass for a hit.
    held.push_back(ExtractFromPathCached(p).value().at(0).Data);
    return held.back().get();
  };
  // Room for the first two files' bytes only.
  ResetExtractCache(sizes[0] + sizes[1]);
  const std::string* a = first(paths[0]);
  const std::string* b = first(paths[1]);
  // This hit also makes paths[0] the most recently used, leaving paths[1] as the entry to evict;
  // without it paths[0] would be the older one.
  EXPECT_EQ(first(paths[0]), a);
  first(paths[2]);  // over the byte total: the least recent (paths[1]) goes
  EXPECT_NE(first(paths[1]), b);

  // A single result past the total is returned and not kept.
  ResetExtractCache(sizes[0] - 1);
  const std::string* big = first(paths[0]);
  ASSERT_NE(big, nullptr);
  // The limit is one byte below this picture's size, so the second call has to extract again and
  // yields another object.
  EXPECT_NE(first(paths[0]), big);
  ResetExtractCache();
}

}  // namespace
}  // namespace tendra::image
