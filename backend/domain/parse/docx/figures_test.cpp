#include "backend/domain/parse/docx/figures.h"

#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"
#include "backend/platform/regex/regex.h"

namespace tendra::parse::docx {
namespace {

using testutil::DocumentXml;

std::string P(const std::string& text, int pictures = 0, const std::string& firstRel = "rId5") {
  std::string xml = "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\"/></w:tabs></w:pPr>";
  if (!text.empty()) xml += "<w:r><w:t>" + text + "</w:t></w:r>";
  for (int i = 0; i < pictures; ++i) {
    std::string rel = i == 0 ? firstRel : "rId" + std::to_string(10 + i);
    xml += "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rel +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  }
  return xml + "</w:p>";
}

Block TextBlock(const std::string& id, const std::string& text) {
  Block b;
  b.BlockID = id;
  b.PathKey = "p/" + id;
  b.Type = kBlockParagraph;
  b.Text = text;
  return b;
}

std::string Describe(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    out += b.BlockID;
    if (b.Style && b.Style->FigureOrdinal > 0) out += "#" + std::to_string(b.Style->FigureOrdinal) + ":" + b.Style->ImageRelID;
    out += " ";
  }
  return out;
}

TEST(FigurePlaceholders, TiesFirstFiguresAndInsertsTheRest) {
  std::string xml = DocumentXml(P("第一章 总则") + P("项目概况说明", 1) + P("", 1, "rId8") + P("两张图片如下所示", 2) +
                                "<w:p><w:r><w:pict><v:shape><v:imagedata o:title=\"x\"/></v:shape></w:pict></w:r></w:p>" +
                                P("不匹配"));
  std::vector<Block> blocks = {TextBlock("b0001", "第一章 总则"), TextBlock("b0002", "项目概况说明"),
                               TextBlock("b0003", "两张图片如下所示"), TextBlock("b0004", "页眉里的文字")};
  auto merged = mergeFigureBlocks(xml, blocks);
  EXPECT_EQ(Describe(merged), "b0001 b0002#1:rId5 fig0002#2:rId8 b0003#3:rId5 fig0004#4:rId5 fig0005#5: b0004 ");
  const Block& fig = merged[4];
  EXPECT_EQ(fig.PathKey, "p/0/img/4");
  EXPECT_EQ(fig.Type, kBlockFigure);
  EXPECT_EQ(fig.Text, "[图]");
  EXPECT_EQ(fig.Index, 3);
  EXPECT_EQ(fig.Page, 0);
  // The input blocks keep their own (absent) styles.
  EXPECT_EQ(blocks[1].Style, nullptr);
}

TEST(FigurePlaceholders, MatchingWrapsAndBlocksKeepTheirOrder) {
  // Paragraph order differs from block order: the search wraps past the cursor,
  // and the blocks stay in their own order, paired or not (an empty-cell
  // placeholder " " pairs with nothing). Each figure placeholder follows the
  // block its paragraph last paired with.
  std::string xml = DocumentXml(P("", 1, "rId7") + P("乙段落内容") + P("", 1, "rId8") + P("甲段落内容") + P("短"));
  std::vector<Block> blocks = {TextBlock("b0001", "甲段落内容"), TextBlock("b0002", " "),
                               TextBlock("b0003", "乙段落内容"), TextBlock("b0004", "另一段完全不同")};
  EXPECT_EQ(Describe(mergeFigureBlocks(xml, blocks)), "fig0001#1:rId7 b0001 b0002 b0003 fig0002#2:rId8 b0004 ");
  EXPECT_EQ(Describe(mergeFigureBlocks("<w:document/>", blocks)), "b0001 b0002 b0003 b0004 ");
}

TEST(FigurePlaceholders, TextKeysAndCounts) {
  std::vector<Block> blocks = {TextBlock("a", "Section one of the tender"), TextBlock("b", "abc")};
  std::vector<bool> used(2, false);
  struct Case {
    const char* text;
    int64_t want;
  };
  for (const Case& c : {Case{"Section  one of the tender", 0}, Case{"one of the", 0}, Case{"ab", 1},
                        Case{"abcdef", 1}, Case{"xyz", -1}, Case{" \u3000 ", -1}}) {
    EXPECT_EQ(findMatchingTextBlock(blocks, used, 0, c.text), c.want) << c.text;
  }
  used[1] = true;
  EXPECT_EQ(findMatchingTextBlock(blocks, used, 0, "ab"), -1);
  EXPECT_EQ(normFigMatchKey(" a b\u3000c\t"), "abc");
  EXPECT_EQ(normFigMatchKey("\xFF a\xC3 \u00A0b\u3000"), "\uFFFDa\uFFFDb");
  EXPECT_EQ(countParagraphDrawings("<w:p><w:pict><v:imagedata r:id=\"x\"/></w:pict></w:p>"), 1);
  EXPECT_EQ(countParagraphDrawings("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), 0);
  EXPECT_FALSE(paragraphXMLHasVisibleText("<w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>"));
  // Tab stops and tabs are not text elements.
  EXPECT_EQ(paragraphXMLPlainText("<w:p><w:pPr><w:tabs><w:tab w:val=\"right\"/></w:tabs></w:pPr>"
                                  "<w:r><w:t>第一章</w:t><w:tab/><w:t xml:space=\"preserve\">3</w:t></w:r></w:p>"),
            "第一章3");
}

// The paragraph scans stand in for regular expressions; over random mixes of the
// fragments that decide a match (names sharing a prefix, attributes, missing
// closers, upper case), they must agree with those expressions exactly.
TEST(FigureScanTest, AgreesWithThePatterns) {
  const auto textRe = regex::Regex::MustCompile(R"((?s)<w:t(?:\s[^>]*)?>(.*?)</w:t>)");
  const auto relRe = regex::Regex::MustCompile(R"re(r:embed="([^"]+)")re");
  const auto drawingRe = regex::Regex::MustCompile(R"((?i)<w:drawing[\s>])");
  const auto pictRe = regex::Regex::MustCompile(R"((?i)<w:pict[\s>]|<v:imagedata\s)");
  const std::vector<std::string> pieces = {"<w:t", "<w:t>", "</w:t>", "<w:tab/>", "<w:tabs>", " ", "\n", ">",
                                           "x", "文", "\"", "r:embed=\"", "rId1", "<w:drawing", "<W:Drawing",
                                           "<w:pict", "<V:IMAGEDATA", "\t", "xml:space=\"preserve\"", "<w:p>"};
  uint64_t seed = 42;
  for (int round = 0; round < 4000; ++round) {
    std::string xml;
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    size_t count = (seed >> 33) % 14;
    for (size_t i = 0; i < count; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      xml += pieces[(seed >> 33) % pieces.size()];
    }
    std::string want;
    for (const regex::Match& m : textRe.FindAll(xml)) want += m.Group(xml, 1);
    EXPECT_EQ(paragraphXMLPlainText(xml), want) << xml;
    int64_t rels = static_cast<int64_t>(relRe.FindAll(xml).size());
    int64_t drawings = rels > 0 ? rels : (drawingRe.Matches(xml) || pictRe.Matches(xml) ? 1 : 0);
    EXPECT_EQ(countParagraphDrawings(xml), drawings) << xml;
  }
}

// Paragraph starts are "<w:p" followed by white space or '>', each closed by the
// nearest "</w:p>"; an unclosed start ends the scan.
TEST(FigureScanTest, SplitsParagraphsAtTheNearestClose) {
  std::vector<Block> blocks = {TextBlock("b0001", "甲"), TextBlock("b0002", "乙")};
  std::string xml = "<w:body><w:pPr/><w:p\n><w:r><w:t>甲</w:t></w:r><w:drawing>"
                    "<w:txbxContent><w:p><w:r><w:t>乙</w:t></w:r></w:p></w:txbxContent></w:p>"
                    "<w:pict/></w:p><w:p ><w:drawing></w:drawing></w:p><w:p><w:drawing>";
  // The text box's close ends the first paragraph: 甲 and 乙 both fall in it, so
  // only 甲 is placed there; the stray picture after it belongs to no paragraph.
  EXPECT_EQ(Describe(mergeFigureBlocks(xml, blocks)), "b0001#1: fig0002#2: b0002 ");
}

class InjectTest : public testutil::DocxTest {};

TEST_F(InjectTest, ReplacesBlocksFromThePackageOrLeavesThem) {
  ParsedDocument doc;
  doc.Blocks = {TextBlock("b0001", "图片说明文字")};
  InjectDOCXFigurePlaceholders(Docx("f.docx", {{"word/document.xml", DocumentXml(P("图片说明文字", 2))}}), doc);
  EXPECT_EQ(Describe(doc.Blocks), "b0001#1:rId5 fig0002#2:rId5 ");

  ParsedDocument same;
  same.Blocks = {TextBlock("b0001", "x")};
  InjectDOCXFigurePlaceholders(Docx("none.docx", {}), same);
  InjectDOCXFigurePlaceholders((dir_.Path() / "absent.docx").string(), same);
  EXPECT_EQ(Describe(same.Blocks), "b0001 ");
}

}  // namespace
}  // namespace tendra::parse::docx
