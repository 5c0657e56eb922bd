// Damaged packages must give less, never a crash: every reader of this package runs
// over deterministic corruptions of a real package and of its document part.
#include <gtest/gtest.h>

#include <random>

#include "backend/base/fileio.h"
#include "backend/domain/parse/docx/docx_test_util.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/domain/parse/docx/metadata.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/domain/parse/docx/styles.h"

namespace tendra::parse::docx {
namespace {

// Makes each reader run to its end on the file at path and drops what it returns, so a caller
// checks only that control comes back. The metadata and figure readers take the path and open the
// package themselves; they go first so that they also meet files that are no readable archive. The
// label, drawing and style readers then share one opened archive.
void RunEveryReader(const std::string& path) {
  (void)ExtractFileMetadata(path);
  ParsedDocument doc;
  Block b;
  b.Text = "第一章 投标函";
  doc.Blocks = {b};
  InjectDOCXFigurePlaceholders(path, doc);
  auto ar = zip::Archive::Open(path);
  if (!ar) return;
  (void)BuildPrintedPageLabels(&*ar);
  (void)ListDrawingLocatesInArchive(*ar);
  if (auto styles = readZipEntryBytes(*ar, "word/styles.xml")) (void)ParseStylesXML(std::string_view(*styles));
}

class HostileTest : public testutil::DocxTest {};

TEST_F(HostileTest, CorruptedRealPackage) {
  std::string original = fileio::ReadFile(std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx").value();
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 rng(20241221);
  std::string path = (dir_.Path() / "bad.docx").string();
  for (int round = 0; round < 60; ++round) {
    std::string bytes = original;
    // Between one and eight bytes are overwritten: round 7 gives 8, round 8 starts again at 1. Two
    // draws may hit the same byte, so this is an upper bound.
    int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // Every fifth round also cuts the file to a random length, from zero to one byte short of the
    // whole.
    if (round % 5 == 0) bytes.resize(rng() % bytes.size());
    ASSERT_TRUE(fileio::WriteFileAtomic(path, bytes));
    RunEveryReader(path);
  }
}

TEST_F(HostileTest, ZipBombPartsAreRefusedNotRead) {
  // Eight mebibytes of one repeated character deflate to almost nothing, which drives the
  // compression ratio up.
  std::string zeros(8u << 20, ' ');
  std::string path = Docx("bomb.docx", {{"word/document.xml", "<w:document>" + zeros + "</w:document>"},
                                        {"docProps/core.xml", "<coreProperties>" + zeros + "</coreProperties>"},
                                        {"docProps/app.xml", "<Properties><Company>甲公司</Company></Properties>"}});
  auto ar = zip::Archive::Open(path);
  ASSERT_TRUE(ar);
  auto read = readZipEntryBytes(*ar, "word/document.xml");
  ASSERT_FALSE(read);
  // The cause matters here: a refusal for another reason, such as a missing part, would not show
  // that the ratio check works.
  EXPECT_NE(read.error().Text().find("compression ratio"), std::string::npos) << read.error().Text();
  EXPECT_FALSE(BuildPrintedPageLabels(&*ar));
  EXPECT_TRUE(ListDrawingLocatesInArchive(*ar).empty());
  ParsedDocument doc;
  // One empty block is put in so that the count below can show that nothing was added or lost.
  doc.Blocks.resize(1);
  InjectDOCXFigurePlaceholders(path, doc);
  EXPECT_EQ(doc.Blocks.size(), 1u);
  // Exact equality: the core properties are refused like the document, while the small app part of
  // the same package still gives its key.
  EXPECT_EQ(ExtractFileMetadata(path), (RawMetadata{{"company", "甲公司"}}));
}

TEST_F(HostileTest, CutAndScrambledDocumentParts) {
  auto ar = zip::Archive::Open(std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx");
  ASSERT_TRUE(ar);
  std::string xml = ar->ReadAll("word/document.xml").value();
  std::string footer = ar->ReadAll("word/footer2.xml").value();
  std::string rels = ar->ReadAll("word/_rels/document.xml.rels").value();
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    // A prefix from zero to size - 1 bytes, so the closing end of the document is missing in every
    // round.
    std::string doc = xml.substr(0, rng() % xml.size());
    std::string ftr = footer;
    // The literal holds six markup-relevant characters, and the index stays within 0 to 5, so its
    // terminating null is not picked.
    for (int i = 0; i < 3; ++i) ftr[rng() % ftr.size()] = "<>\"&/ "[rng() % 6];
    // The cut document also serves as the styles part and the scrambled footer as the core
    // properties, so those readers meet a foreign root besides broken markup.
    std::string path = Docx("cut" + std::to_string(round) + ".docx",
                            {{"word/document.xml", doc}, {"word/_rels/document.xml.rels", rels},
                             {"word/footer2.xml", ftr}, {"word/styles.xml", doc}, {"docProps/core.xml", ftr}});
    RunEveryReader(path);
  }
  // Deep nesting everywhere: refused by the readers, never followed down.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<w:p>";
  std::string path = Docx("deep.docx", {{"word/document.xml", deep}, {"word/styles.xml", deep},
                                        {"docProps/core.xml", deep}, {"word/footer1.xml", deep}});
  RunEveryReader(path);
  // Given to the parser directly, with no archive in between, so the refusal must come from the
  // parser itself.
  EXPECT_FALSE(ParseStylesXML(std::string_view(deep)));
}

}  // namespace
}  // namespace tendra::parse::docx
