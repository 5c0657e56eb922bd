/*
 * Checks the plain-text fallback on two levels. The splitting and style-lending functions get
 * literal strings and blocks, with lengths chosen on both sides of each limit. parseLegacy gets
 * small packages built by the fixture, so the path from archive to blocks, and the wording of its
 * errors, is covered as a whole.
 */
#include "backend/domain/parse/docx/legacy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"

namespace tendra::parse::docx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(LegacySplit, Paragraphs) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // The first and fifth cases contain a blank-line border; the second to fourth have none and take
  // the line-wise branch, where the line of three spaces still ends a catalog run.
  const std::vector<Case> cases = {
      {"blank line separates, lines inside join", "A\n\nB\nC", {"A", "B C"}},
      {"single lines stay apart", "甲\n乙\n丙", {"甲", "乙", "丙"}},
      {"catalog lines join", "第一章 总则 1\n第二章 投标须知 5\n正文", {"第一章 总则 1 第二章 投标须知 5", "正文"}},
      {"a blank line splits a catalog run", "目标一 1\n   \n目标二 2", {"目标一 1", "目标二 2"}},
      {"carriage returns and empty pieces", "\n\nA\r\n\r\nB\n\n\n\n", {"A", "B"}},
      {"empty text", "  \n ", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(splitParagraphs(c.text), ElementsAreArray(c.want));
  }
}

TEST(LegacySplit, CatalogLines) {
  // Builds a line of exactly the asked number of runes: one for the Chinese character, four for
  // the dots, the rest letters. For 120 that is 1 + 115 + 4, but 122 bytes, so counting bytes
  // would fail the next check.
  auto withLeader = [](size_t runes) { return "标" + std::string(runes - 5, 'a') + "...."; };
  EXPECT_TRUE(isDocxCatalogLine(withLeader(120)));
  EXPECT_FALSE(isDocxCatalogLine(withLeader(121)));
  // 79 letters and a digit make 80 runes, the longest line the page-number rule takes; one letter
  // more is refused.
  EXPECT_TRUE(isDocxCatalogLine(std::string(79, 'a') + "1"));
  EXPECT_FALSE(isDocxCatalogLine(std::string(80, 'a') + "1"));
  EXPECT_FALSE(isDocxCatalogLine("标题 １"));  // a full-width digit is not ASCII
  EXPECT_TRUE(isDocxCatalogLine("第三章 评标办法"));
  // 82 runes, over the limit of 80 for chapter lines.
  EXPECT_FALSE(isDocxCatalogLine("第" + std::string(80, 'a') + "章"));
  EXPECT_FALSE(isDocxCatalogLine("普通的一行"));
  EXPECT_EQ(collapseInternalNewlines(" a \r\n\n b\n"), "a b");
}

TEST(LegacySplit, StylesLentByPosition) {
  // The source is longer on purpose: the copy must stop after three blocks and leave the target's
  // size alone.
  std::vector<Block> target(3), source(5);
  for (size_t i = 0; i < 5; ++i) {
    source[i].BlockID = BlockIDFor(static_cast<int64_t>(i));
    source[i].Type = "heading";
    source[i].Text = "source";
    source[i].Style = std::make_shared<BlockStyle>();
    source[i].Style->BookmarkNames = {"_Toc"};
  }
  for (Block& b : target) b.Text = "target";
  mergeBlockStylesOrdinal(target, source);
  ASSERT_EQ(target.size(), 3u);
  EXPECT_EQ(target[2].BlockID, "b0002");
  EXPECT_EQ(target[2].Type, "heading");
  EXPECT_EQ(target[2].Text, "target");
  ASSERT_TRUE(target[2].Style);
  // Different pointers with equal content show that the style was copied, not shared.
  EXPECT_NE(target[2].Style.get(), source[2].Style.get());
  EXPECT_THAT(target[2].Style->BookmarkNames, ElementsAre("_Toc"));
}

class LegacyReader : public testutil::DocxTest {};

TEST_F(LegacyReader, ReadsMalformedXmlAsText) {
  std::string xml = testutil::DocumentXml("<w:p><w:r><w:t>第一段</w:t></w:r></w:p><w:p><w:r><w:t>第二段</w:t></w:r></w:p>");
  // Drops as many bytes as the two closing tags take, leaving XML that is not well formed; the
  // text must still come out.
  xml.resize(xml.size() - std::string("</w:body></w:document>").size());
  auto doc = parseLegacy(Docx("a.docx", {{"word/document.xml", xml}}));
  ASSERT_TRUE(doc) << doc.error().Text();
  ASSERT_EQ((*doc)->Blocks.size(), 2u);
  EXPECT_EQ((*doc)->Blocks[1].Text, "第二段");
  EXPECT_EQ((*doc)->Blocks[1].Index, 1);
  EXPECT_EQ((*doc)->Blocks[1].Type, "paragraph");
  EXPECT_EQ((*doc)->PlainText, "第一段\n第二段");
  EXPECT_EQ((*doc)->RawMetadata["block_source"], "legacy-text");
  EXPECT_EQ((*doc)->RawMetadata["format_source"], "docx");
  EXPECT_EQ((*doc)->ParseVersion, 8);
  // The fallback sets neither a parser name nor a tree.
  EXPECT_TRUE((*doc)->ParserName.empty());
  EXPECT_FALSE((*doc)->Tree);
}

TEST_F(LegacyReader, Errors) {
  auto missing = parseLegacy((dir_.Path() / "none.docx").string());
  ASSERT_FALSE(missing);
  // Only the fixed front of the message is compared, since the rest is the archive's own cause.
  EXPECT_THAT(missing.error().Text(), HasSubstr("[ERR_PARSE_FAILED] 无法读取 DOCX: legacy docx reader: "));

  // This package opens but has no main part and no relationship naming one, so the error shows the
  // default name.
  auto noPart = parseLegacy(Docx("b.docx", {{"word/styles.xml", "<x/>"}}));
  ASSERT_FALSE(noPart);
  EXPECT_THAT(noPart.error().Text(), HasSubstr("无法读取 DOCX: legacy docx reader: missing word/document.xml"));

  // Here the part is read without trouble and holds one empty paragraph; the message has no cause
  // appended, so it is compared whole.
  auto empty = parseLegacy(Docx("c.docx", {{"word/document.xml", testutil::DocumentXml("<w:p/>")}}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "[ERR_PARSE_FAILED] DOCX 未提取到文本");
}

}  // namespace
}  // namespace tendra::parse::docx
