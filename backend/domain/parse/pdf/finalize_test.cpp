/*
 * Runs the finalizing step on a small PDF written to a temporary directory, with blocks and page
 * lines made by hand instead of by an engine. The file supplies only format and information keys;
 * text, counts and labels come from the arguments, so each test can vary one source and see which
 * fields follow. The cases cover a full document, the other engine without labels, empty text and
 * a file that cannot be read.
 */
#include "backend/domain/parse/pdf/finalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace mk = ::tendra::pdf::testing;
using ::testing::HasSubstr;

Block MakeBlock(std::string text, int64_t page, int64_t index, std::string type = kBlockParagraph) {
  Block b;
  b.BlockID = BlockIDFor(index);
  b.PathKey = PathKeyFromPDF(page, index);
  b.Type = std::move(type);
  b.Text = std::move(text);
  b.Page = page;
  b.Index = index;
  return b;
}

// Each test gets its own file, blocks and lines. The blocks are passed by value, so the call
// changes a copy and blocks_ keeps its blank key.
class FinalizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mk::Spec spec;
    spec.pages.resize(3);
    spec.info = {{"Author", "(Zhang San)"}, {"Title", "(2024)"}, {"CreationDate", "(D:20230415093000+05'30')"}};
    path_ = dir_.Path() / "bid.pdf";
    ASSERT_TRUE(mk::Write(path_, spec).has_value());
    blocks_ = {
        MakeBlock("第一章 总则", 1, 0, kBlockHeading),
        MakeBlock("本项目为某某工程。", 1, 1),
        MakeBlock("1. 投标人应具备资质。", 2, 2, kBlockList),
        MakeBlock("附件", 3, 3),
    };
    // A key of spaces only, to make the step fill it in.
    blocks_[3].PathKey = "  ";
    lines_ = {{1, {"某某项目投标文件", "第一章 总则", "本项目为某某工程。"}},
              {2, {"某某项目投标文件", "1. 投标人应具备资质。"}},
              {3, {"某某项目投标文件", "附件"}}};
  }
  fileio::TempDir dir_{"finalize-test"};
  fs::path path_;
  std::vector<Block> blocks_;
  PageLines lines_;
};

TEST_F(FinalizeTest, BuildsTheDocument) {
  PageLabelMap labels{{1, "i"}, {2, "ii"}};
  // The page count is 5 although the file has three pages, which shows that page_count is taken
  // from the argument. Page 3 has no label on purpose.
  auto doc = finalizePDFDocument(path_, 5, blocks_, lines_, "folioscan", "  第一章 总则\n本项目为某某工程。\n附件 \n",
                                 "folioscan-paragraphs-v15", labels);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.ParserName, "pdf-folioscan");
  EXPECT_EQ(d.ParseVersion, 19);
  EXPECT_EQ(d.PlainText, "第一章 总则\n本项目为某某工程。\n附件");
  EXPECT_TRUE(d.Warnings.empty());

  const auto& m = d.RawMetadata;
  auto at = [&m](const std::string& k) { return m.count(k) ? m.at(k) : std::string("<none>"); };
  EXPECT_EQ(at("path_key_scheme"), "pdf-path-v1");
  EXPECT_EQ(at("page_count"), "5");
  // Runes after trimming: 6 + 1 + 9 + 1 + 2 = 19, the ones being the line feeds.
  EXPECT_EQ(at("text_chars"), "19");
  EXPECT_EQ(at("block_count"), "4");
  EXPECT_EQ(at("block_source"), "folioscan-paragraphs-v15");
  EXPECT_EQ(at("pdf_engine"), "folioscan");
  EXPECT_EQ(at("format_source"), "pdf");
  EXPECT_EQ(at("parse_model"), "parsenode-v1-pdf");
  EXPECT_EQ(at("author"), "Zhang San");
  EXPECT_EQ(at("title"), "2024");
  EXPECT_EQ(at("create_time"), "2023-04-15T09:30:00+05:30");
  EXPECT_EQ(at("pdf_page_width_pt"), "595.3");
  EXPECT_EQ(at("pdf_page_height_pt"), "841.9");
  EXPECT_EQ(at("pdf_orientation"), "portrait");
  EXPECT_EQ(at("header_text"), "某某项目投标文件");
  // Each page ends in a different line, so no footer reaches the two occurrences needed.
  EXPECT_EQ(at("footer_text"), "<none>");
  EXPECT_EQ(at("structure_pass_version"), "sp06");

  ASSERT_EQ(d.Blocks.size(), 4u);
  EXPECT_EQ(d.Blocks[0].PageLabel, "i");
  EXPECT_EQ(d.Blocks[2].PageLabel, "ii");
  EXPECT_EQ(d.Blocks[3].PageLabel, "");
  EXPECT_EQ(d.Blocks[3].PathKey, "pdf/3/3") << "a blank key is filled from page and index";

  ASSERT_NE(d.Tree, nullptr);
  EXPECT_EQ(d.Tree->ParserVersion, "pdf-19");
  ASSERT_EQ(d.Tree->Nodes.size(), 4u);
  EXPECT_EQ(d.Tree->Nodes[0]->ParseNodeID, "pdf/1/0");
  EXPECT_EQ(d.Tree->Nodes[0]->PageLabel, "i");
  ASSERT_NE(d.EngineTree, nullptr);
  EXPECT_EQ(d.EngineTree->ParserVersion, "pdf-19");
}

TEST_F(FinalizeTest, EngineNamesAndMissingLabels) {
  auto doc = finalizePDFDocument(path_, 3, blocks_, lines_, "rastovelle", "text", "rastovelle", std::nullopt);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)->ParserName, "pdf-rastovelle");
  EXPECT_EQ((*doc)->RawMetadata.at("pdf_engine"), "rastovelle");
  // Without a label map the labels stay as the engine left them, here empty.
  for (const Block& b : (*doc)->Blocks) EXPECT_EQ(b.PageLabel, "");
}

TEST_F(FinalizeTest, NoTextIsTheScanError) {
  // Trimming also removes the ideographic space U+3000, so text made only of it counts as empty.
  for (std::string text : {"", " \n\t\u3000"}) {
    auto doc = finalizePDFDocument(path_, 3, blocks_, lines_, "folioscan", text, "folioscan-paragraphs-v15", std::nullopt);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().Text(), "[ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）");
  }
}

TEST_F(FinalizeTest, UnreadableFileKeepsTheRest) {
  // The read fails for a missing file, but this only costs the keys that come from its bytes; the
  // header still comes from the page lines.
  auto doc = finalizePDFDocument(dir_.Path() / "gone.pdf", 3, blocks_, lines_, "folioscan", "text",
                                 "folioscan-paragraphs-v15", std::nullopt);
  ASSERT_TRUE(doc.has_value());
  const auto& m = (*doc)->RawMetadata;
  EXPECT_EQ(m.count("author"), 0u);
  EXPECT_EQ(m.count("pdf_page_width_pt"), 0u);
  EXPECT_EQ(m.at("header_text"), "某某项目投标文件");
  EXPECT_EQ(m.at("format_source"), "pdf");
}

}  // namespace
}  // namespace tendra::parse::pdf
