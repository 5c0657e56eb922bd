/*
 * Feeds small hand-built WordprocessingML to the document walk and checks the blocks it returns.
 * The helpers nest as strings: runs and field marks go into paragraphs, paragraphs into cells and
 * tables, and Walk wraps the result as a document and parses it from memory. Tests of failing or
 * null input call parseWordXML themselves, because Walk treats an error as a test failure. The
 * package tests write whole archives and enter through ExtractFormattedDocument, which adds
 * styles, page labels, headers and footers. Each test builds its own input, so they can run in any
 * order.
 */
#include "backend/domain/parse/docx/walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"

namespace tendra::parse::docx {
namespace {

using ::testing::ElementsAre;
using testutil::DocumentXml;
using testutil::FooterXml;
using testutil::HeaderXml;

// The text goes into the markup unescaped, so callers must not pass a bare "<" or "&". The
// preserve attribute marks leading and trailing blanks as content, which cases such as R("   ")
// and R("第 ") depend on.
std::string R(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// The properties come before the content, as the format requires, so the walker knows style and
// tabs before it meets the first text. An empty pPr writes no properties element at all.
std::string Para(const std::string& inner, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + inner + "</w:p>";
}
std::string Style(const std::string& id) { return "<w:pStyle w:val=\"" + id + "\"/>"; }
// A complex field is a flat series of runs rather than an enclosing element: begin, instruction,
// separate, result, end. Keeping the marks as separate helpers lets a test open a field in one
// paragraph and close it in another.
std::string FieldBegin() { return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"; }
std::string FieldSep() { return "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"; }
std::string FieldEnd() { return "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"; }
std::string Instr(const std::string& instr) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + instr + "</w:instrText></w:r>";
}
// The smallest complete field. Instruction and result sit on either side of the separator, and
// that position alone tells the walker which text is visible.
std::string Field(const std::string& instr, const std::string& result) {
  return FieldBegin() + Instr(instr) + FieldSep() + R(result) + FieldEnd();
}
// The two breaks feed different page counts: this one is the position a word processor recorded
// when it last laid out the page, the next one is a page break placed in the text.
const std::string kRendered = "<w:r><w:lastRenderedPageBreak/></w:r>";
const std::string kHardBreak = "<w:r><w:br w:type=\"page\"/></w:r>";

// Parses a body that is expected to be well formed. On an error it records a failure and returns
// an empty walk, so callers assert the block count before they index into the blocks. The string
// is declared before the reader and therefore outlives it.
WordXMLWalk Walk(const std::string& body, const StyleCatalog* catalog = nullptr) {
  std::string xml = DocumentXml(body);
  auto reader = xml::TokenReader::FromString(xml);
  auto walk = parseWordXML(&reader, catalog);
  EXPECT_TRUE(walk) << walk.error().Text();
  return walk ? std::move(*walk) : WordXMLWalk{};
}

std::vector<std::string> Texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) out.push_back(b.Text);
  return out;
}

// ---- text -----------------------------------------------------------------------------

TEST(WalkerText, LineBreaksHyphensSymbolsAndMarks) {
  // Six paragraphs give five blocks. The symbol's char value is read as hexadecimal, so 00D7
  // becomes U+00D7, and "zz", which is not a number, adds nothing. A lone tick or a dash pair is
  // kept as text, while braces and a backslash by themselves count as field residue and give no
  // block.
  auto walk = Walk(Para(R("第一行") + "<w:r><w:br/></w:r>" + R("second line")) +
                   Para(R("YM") + "<w:r><w:noBreakHyphen/></w:r>" + R("2T4C") + "<w:r><w:cr/></w:r>" + R("下行")) +
                   Para("<w:r><w:sym w:font=\"Symbol\" w:char=\"00D7\"/><w:sym w:char=\"zz\"/></w:r>") +
                   Para(R("√")) + Para(R("— / —")) + Para(R("{ \\ }")));
  EXPECT_THAT(Texts(walk.blocks), ElementsAre("第一行\nsecond line", "YM\u20112T4C\n下行", "\u00D7", "√", "— / —"));
}

// ---- TOC evidence ---------------------------------------------------------------------

TEST(WalkerToc, PageRefFieldGivesAnchorAndPageTokenWithoutTheTab) {
  // The tab before the page number leaves no character behind, so title and number run together in
  // the text. The page number is still available separately, because the PAGEREF result is also
  // kept as the token.
  auto walk = Walk(Para(R("第一章 总则") + "<w:r><w:tab/></w:r>" + Field(" PAGEREF _Toc101 \\h ", "5")));
  ASSERT_EQ(walk.blocks.size(), 1u);
  const Block& b = walk.blocks[0];
  EXPECT_EQ(b.Text, "第一章 总则5");
  EXPECT_EQ(b.Style->TOCPageToken, "5");
  EXPECT_EQ(b.Style->TOCTargetAnchor, "_Toc101");
  EXPECT_FALSE(b.Style->TOCEntry);  // no TOC style, field or leader
  EXPECT_FALSE(walk.tocPresent);
}

// Being an entry depends on the TOC field being open at some point in the paragraph, not on where
// it began. The second paragraph starts inside the field and closes it before its own end, yet is
// still an entry. The HYPERLINK fields nested in the TOC result supply the anchors.
TEST(WalkerToc, ParagraphsInsideATocFieldResultAreEntries) {
  // The TOC field opens in the first entry and ends in the last; the paragraph
  // after it is body text again.
  std::string body = Para(FieldBegin() + Instr(" TOC \\o \"1-3\" \\h ") + FieldSep() +
                          Field(" HYPERLINK \\l \"_Toc1\" ", "第一章 总则")) +
                     Para(Field(" HYPERLINK \\l \"_Toc2\" ", "第二章 投标须知") + FieldEnd()) +
                     Para(R("正文开始"));
  auto walk = Walk(body);
  ASSERT_EQ(walk.blocks.size(), 3u);
  EXPECT_TRUE(walk.tocPresent);
  EXPECT_TRUE(walk.blocks[0].Style->TOCEntry);
  EXPECT_EQ(walk.blocks[0].Style->TOCTargetAnchor, "_Toc1");
  EXPECT_TRUE(walk.blocks[1].Style->TOCEntry);
  EXPECT_EQ(walk.blocks[1].Style->TOCTargetAnchor, "_Toc2");
  EXPECT_FALSE(walk.blocks[2].Style->TOCEntry);
  EXPECT_EQ(walk.blocks[2].Text, "正文开始");

  // An empty TOC-styled paragraph does not make the next paragraph an entry.
  auto after = Walk(Para("", Style("TOC1")) + Para(R("正文")));
  // The styled paragraph has no text and gives no block, but it still sets tocPresent. Its TOC
  // mark must be cleared with it, or the body text that follows would be taken for an entry.
  ASSERT_EQ(after.blocks.size(), 1u);
  EXPECT_FALSE(after.blocks[0].Style->TOCEntry);
  EXPECT_TRUE(after.tocPresent);
}

// Each case puts two sources of evidence, or one at its limit, into a single paragraph. A
// hyperlink target wins over a PAGEREF target whichever comes first, while the page token comes
// from the PAGEREF result in either order.
TEST(WalkerToc, AnchorPrecedence) {
  struct Case {
    const char* name;
    std::string inner;
    const char* anchor;
    const char* token;
  };
  // The result "12345" is cut to its first four digits, "1234", rather than rejected.
  const std::vector<Case> cases = {
      {"page token is at most four digits", R("目标") + Field(" PAGEREF _Toc7 \\h ", "12345"), "_Toc7", "1234"},
      {"hyperlink replaces an earlier pageref target",
       Field(" PAGEREF _TocA \\h ", "3") + Field(" HYPERLINK \\l \"_TocB\" ", "标题"), "_TocB", "3"},
      {"pageref never replaces an anchor",
       Field(" HYPERLINK \\l \"_TocB\" ", "标题") + Field(" PAGEREF _TocA \\h ", "3"), "_TocB", "3"},
      {"hyperlink element anchor", "<w:hyperlink w:anchor=\"_Toc9\">" + R("第三章") + "</w:hyperlink>", "_Toc9",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto walk = Walk(Para(c.inner));
    ASSERT_EQ(walk.blocks.size(), 1u);
    EXPECT_EQ(walk.blocks[0].Style->TOCTargetAnchor, c.anchor);
    EXPECT_EQ(walk.blocks[0].Style->TOCPageToken, c.token);
  }
}

TEST(WalkerToc, TocStylesLeadersAndBookmarks) {
  // A right-aligned tab stop with a dot leader is what a typed table of contents commonly uses.
  // The walker treats it as a hint that needs support from the text.
  const std::string leaderTabs = "<w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"8000\"/></w:tabs>";
  // This bookmark lies between paragraphs, before the first one. It belongs to no paragraph, and
  // the test checks that it is not carried into the next one.
  std::string body = "<w:bookmarkStart w:id=\"9\" w:name=\"_TocStray\"/>" +
                     Para(R("第一章 总则 1"), Style("TOC1")) +        // TOC style
                     Para(R("第二章 须知 7"), leaderTabs) +           // leader + manual TOC line
                     Para(R("投标人须知前附表"), leaderTabs) +        // leader alone is not enough
                     Para("<w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:bookmarkStart w:id=\"1\" "
                          "w:name=\"_Toc55\"/>" +
                          R("第一章 总则"));
  auto walk = Walk(body);
  ASSERT_EQ(walk.blocks.size(), 4u);
  EXPECT_TRUE(walk.tocPresent);
  EXPECT_TRUE(walk.blocks[0].Style->TOCEntry);
  EXPECT_EQ(walk.blocks[0].Style->StyleName, "TOC1");
  EXPECT_TRUE(walk.blocks[0].Style->BookmarkNames.empty());  // the stray bookmark was dropped
  // The leader counts here because the text also ends in a page number, 7. The third paragraph has
  // the same tab stop but no trailing digits or dots, so it only records the leader and stays body
  // text.
  EXPECT_TRUE(walk.blocks[1].Style->TOCEntry);
  EXPECT_TRUE(walk.blocks[1].Style->TOCDotLeader);
  EXPECT_FALSE(walk.blocks[2].Style->TOCEntry);
  EXPECT_TRUE(walk.blocks[2].Style->TOCDotLeader);
  // Of the two bookmarks in the paragraph only the _Toc one is kept; _GoBack is left out.
  EXPECT_THAT(walk.blocks[3].Style->BookmarkNames, ElementsAre("_Toc55"));
}

TEST(WalkerToc, ManualTocLine) {
  EXPECT_TRUE(looksLikeManualTOCLine("第一章 总则....3"));
  EXPECT_TRUE(looksLikeManualTOCLine("第一章 总则……"));
  // Trimming comes before the digit test; otherwise the trailing blank would hide the 12.
  EXPECT_TRUE(looksLikeManualTOCLine("  第一章 总则 12 "));
  EXPECT_TRUE(looksLikeManualTOCLine("第一章 总则 １２"));  // full-width digits are digits
  // The whole run of trailing digits is counted. Five digits are too many, even though the last
  // four alone would fit.
  EXPECT_FALSE(looksLikeManualTOCLine("第一章 总则 12345"));
  EXPECT_FALSE(looksLikeManualTOCLine("第一章 总则"));
  EXPECT_FALSE(looksLikeManualTOCLine(""));
  // 82 characters in all, so the limit of 80 rejects the line although it ends in a digit.
  EXPECT_FALSE(looksLikeManualTOCLine(std::string(81, 'a') + "1"));
}

// ---- page breaks and pages -------------------------------------------------------------

TEST(WalkerPages, RenderedBreakInsideAParagraphGivesTwoBlocks) {
  std::string pPr = Style("Heading1") + "<w:outlineLvl w:val=\"0\"/>";
  auto walk = Walk(Para("<w:bookmarkStart w:id=\"1\" w:name=\"_Toc1\"/>" + R("第一章 总则的前半") + kRendered +
                            R("后半"),
                        pPr));
  ASSERT_EQ(walk.blocks.size(), 2u);
  EXPECT_EQ(walk.blocks[0].Text, "第一章 总则的前半");
  EXPECT_EQ(walk.blocks[0].Type, "heading");
  EXPECT_EQ(walk.blocks[0].Page, 1);
  EXPECT_THAT(walk.blocks[0].Style->BookmarkNames, ElementsAre("_Toc1"));
  EXPECT_EQ(walk.blocks[1].Text, "后半");
  EXPECT_EQ(walk.blocks[1].Page, 2);
  EXPECT_EQ(walk.blocks[1].Type, "paragraph");
  EXPECT_EQ(walk.blocks[1].Style->StyleName, "");
  EXPECT_TRUE(walk.blocks[1].Style->BookmarkNames.empty());
  EXPECT_EQ(walk.blocks[0].PathKey, "p/0");
  EXPECT_EQ(walk.blocks[1].PathKey, "p/1");
}

// With no text before the break there is no first piece to emit, so the properties must survive
// it. If the break cleared them, the heading would come out as a plain paragraph without its
// bookmark. The page still advances, so the heading is on page 2 for either kind of break.
TEST(WalkerPages, BreakAtTheStartOfAParagraphKeepsItsProperties) {
  // A chapter heading that opens a page: the word processor records the break
  // in the heading's first run, after the bookmark.
  for (const std::string& brk : {kRendered, kHardBreak}) {
    SCOPED_TRACE(brk);
    std::string pPr = Style("Heading1") + "<w:outlineLvl w:val=\"0\"/>";
    auto walk = Walk(Para(R("上一章")) +
                     Para("<w:bookmarkStart w:id=\"1\" w:name=\"_Toc2\"/>" + brk + R("第二章 投标须知"), pPr));
    ASSERT_EQ(walk.blocks.size(), 2u);
    const Block& h = walk.blocks[1];
    EXPECT_EQ(h.Text, "第二章 投标须知");
    EXPECT_EQ(h.Type, "heading");
    EXPECT_EQ(h.Style->HeadingLevel, 1);
    EXPECT_EQ(h.Style->StyleName, "Heading1");
    EXPECT_THAT(h.Style->BookmarkNames, ElementsAre("_Toc2"));
    EXPECT_EQ(h.Page, 2);
    EXPECT_EQ(h.PathKey, "p/1");
  }
}

TEST(WalkerPages, HardPagesUntilARenderedBreakAppears) {
  const std::string pbb = "<w:pageBreakBefore/>";
  const std::string sectNext = "<w:sectPr><w:type w:val=\"nextPage\"/></w:sectPr>";
  std::string body = Para(R("一")) + Para(R("二") + kHardBreak) + Para(R("三"), pbb) +
                     Para(R("四"), sectNext) + Para(R("五")) +
                     Para(R("六"), "<w:pageBreakBefore w:val=\"false\"/>");
  auto hard = Walk(body);
  std::vector<int64_t> pages;
  for (const Block& b : hard.blocks) pages.push_back(b.Page);
  // Traced: 二 is on page 1 and its break makes the count 2; 三 starts a new page, giving 3; 四 stays
  // on 3 and its next-page section ends there, giving 4 for 五. The value "false" switches the last
  // page break off, so 六 is also on 4.
  EXPECT_THAT(pages, ElementsAre(1, 1, 3, 3, 4, 4));

  // One rendered break anywhere: every block takes its rendered page.
  auto rendered = Walk(body + Para(kRendered + R("七")));
  pages.clear();
  for (const Block& b : rendered.blocks) pages.push_back(b.Page);
  EXPECT_THAT(pages, ElementsAre(1, 1, 1, 1, 1, 1, 2));
}

// ---- text -------------------------------------------------------------------------------

TEST(WalkerText, HiddenCopiesAndLayoutValuesAreNotText) {
  // A text box saved twice (the drawing and its fallback picture), a tracked
  // deletion and the offsets of a floating drawing.
  std::string textBox =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
      "<wp:positionH relativeFrom=\"column\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"paragraph\"><wp:align>top</wp:align></wp:positionV>"
      "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
      Para(R("框内文字")) +
      "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
      "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
      Para(R("框内文字")) + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  std::string deleted = "<w:del w:id=\"1\"><w:r><w:delText>删掉的字</w:delText></w:r></w:del>";
  std::string object =
      "<w:r><w:object><v:shape><v:imagedata r:id=\"rId9\"/></v:shape><o:OLEObject Type=\"Link\">"
      "<o:LinkType>EnhancedMetaFile</o:LinkType><o:FieldCodes>\\f 0</o:FieldCodes></o:OLEObject></w:object></w:r>";
  auto walk = Walk(Para(R("正文") + deleted + R("保留")) + Para(textBox + R("框后")) + Para(object + R("表格对象")));
  // The text box holds a paragraph of its own inside the outer one. It is emitted first, as its
  // own block, and the outer paragraph then goes on with 框后.
  EXPECT_THAT(Texts(walk.blocks), ElementsAre("正文保留", "框内文字", "框后", "表格对象"));

  // Tracked moves and formatting changes: the moved-away copy and the former
  // properties are not current.
  std::string pPr = Style("Heading1") + "<w:pPrChange w:id=\"3\"><w:pPr>" + Style("Normal") +
                    "<w:tabs><w:tab w:val=\"right\" w:leader=\"dot\"/></w:tabs></w:pPr></w:pPrChange>";
  std::string moved = "<w:moveFrom w:id=\"4\">" + R("挪走的句子。") + "</w:moveFrom>";
  // The old run properties would likewise switch bold off and set a size of 20 points from 40
  // half-points. The size must therefore stay 0, meaning none was given.
  auto tracked = Walk(Para(R("第一章 总则"), pPr) +
                      Para("<w:r><w:rPr><w:b/><w:rPrChange w:id=\"5\"><w:rPr><w:b w:val=\"0\"/><w:sz w:val=\"40\"/>"
                           "</w:rPr></w:rPrChange></w:rPr><w:t>新句子。</w:t></w:r>" + moved));
  ASSERT_EQ(tracked.blocks.size(), 2u);
  EXPECT_EQ(tracked.blocks[0].Style->StyleName, "Heading1");
  EXPECT_EQ(tracked.blocks[0].Type, "heading");
  EXPECT_FALSE(tracked.blocks[0].Style->TOCDotLeader);
  EXPECT_EQ(tracked.blocks[1].Text, "新句子。");
  EXPECT_TRUE(tracked.blocks[1].Style->Bold);
  EXPECT_EQ(tracked.blocks[1].Style->FontSizePt, 0);
}

// Bold is an on/off property: the bare element means on, and an explicit value can switch it off.
// Testing only for the element's presence would make the last three cases bold.
TEST(WalkerText, BoldReadsItsValue) {
  struct Case {
    const char* b;
    bool bold;
  };
  for (const Case& c : std::vector<Case>{{"<w:b/>", true},
                                         {"<w:b w:val=\"1\"/>", true},
                                         {"<w:b w:val=\"true\"/>", true},
                                         {"<w:b w:val=\"0\"/>", false},
                                         {"<w:b w:val=\"false\"/>", false},
                                         {"<w:b w:val=\"off\"/>", false}}) {
    SCOPED_TRACE(c.b);
    auto walk = Walk(Para("<w:r><w:rPr>" + std::string(c.b) + "</w:rPr><w:t>字</w:t></w:r>"));
    ASSERT_EQ(walk.blocks.size(), 1u);
    EXPECT_EQ(walk.blocks[0].Style->Bold, c.bold);
  }
}

// A bare _Toc name and a blank paragraph give no block and advance no counter. The paragraph after
// them is therefore numbered 1 in its id, index and path key alike, with no gap.
TEST(WalkerText, FieldResidueMakesNoBlockAndUsesNoNumber) {
  auto walk = Walk(Para(R("甲")) + Para(R("_Toc123456")) + Para(R("   ")) + Para(R("乙")));
  ASSERT_EQ(walk.blocks.size(), 2u);
  EXPECT_EQ(walk.blocks[1].Text, "乙");
  EXPECT_EQ(walk.blocks[1].BlockID, "b0001");
  EXPECT_EQ(walk.blocks[1].Index, 1);
  EXPECT_EQ(walk.blocks[1].PathKey, "p/1");
}

// The catalog entry carries outline level 1, counted from zero, which gives heading level 2
// without any outline level in the paragraph itself.
TEST(WalkerText, FormattingHeadingsAndLists) {
  StyleCatalog catalog = NewStyleCatalog({{"BidTitle", "Bid Title", "", 1}});
  std::string runProps =
      "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:eastAsia=\"宋体\"/><w:sz w:val=\"28\"/></w:rPr><w:t>一、总则</w:t></w:r>";
  std::string pPr = "<w:spacing w:before=\"240\" w:after=\"120\" w:line=\"360\"/><w:ind w:left=\"840\"/>";
  std::string listPPr = "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"3\"/></w:numPr>";
  auto walk = Walk(Para(runProps, pPr) + Para(R("标书标题"), Style("BidTitle")) +
                       Para(R("1. 第一项"), listPPr) + Para(R("普通段落")),
                   &catalog);
  ASSERT_EQ(walk.blocks.size(), 4u);
  const BlockStyle& s0 = *walk.blocks[0].Style;
  EXPECT_EQ(s0.FontFamily, "Arial");  // the first of the three attributes in attribute order
  // Units are converted on the way: 28 half-points are 14 points, spacing of 240 and 120
  // twentieths of a point is 12 and 6 points, and a line value of 360 against 240 for single
  // spacing is 1.5.
  EXPECT_EQ(s0.FontSizePt, 14);
  EXPECT_EQ(s0.SpaceBefore, 12);
  EXPECT_EQ(s0.SpaceAfter, 6);
  EXPECT_EQ(s0.LineSpacing, 1.5);
  EXPECT_EQ(s0.IndentLevel, 2);
  EXPECT_EQ(walk.blocks[1].Type, "heading");
  EXPECT_EQ(walk.blocks[1].Style->HeadingLevel, 2);
  EXPECT_EQ(walk.blocks[1].Style->OutlineLevel, 1);
  EXPECT_EQ(walk.blocks[2].Type, "list");
  // The marker is taken from the paragraph's own text, since the walk is given no numbering
  // definitions. The level comes from ilvl, which also sets the indent level here.
  EXPECT_EQ(walk.blocks[2].Style->ListMarker, "1.");
  EXPECT_EQ(walk.blocks[2].Style->ListLevel, 2);
  EXPECT_EQ(walk.blocks[2].Style->IndentLevel, 2);
  EXPECT_EQ(walk.blocks[3].Type, "paragraph");
  EXPECT_EQ(walk.blocks[3].Style->FontFamily, "");  // properties do not leak into the next paragraph
}

// ---- tables -------------------------------------------------------------------------------

std::string Cell(const std::string& inner, const std::string& tcPr = "") {
  return "<w:tc>" + (tcPr.empty() ? "" : "<w:tcPr>" + tcPr + "</w:tcPr>") + inner + "</w:tc>";
}
// The grid is declared apart from the rows, so a test can give a table more grid columns than a
// row has cells, as a spanning cell requires.
std::string Table(const std::string& rows, int gridCols) {
  std::string grid = "<w:tblGrid>";
  for (int i = 0; i < gridCols; ++i) grid += "<w:gridCol w:w=\"100\"/>";
  return "<w:tbl>" + grid + "</w:tblGrid>" + rows + "</w:tbl>";
}

// One outer table with a spanning cell, a vertically merged cell and a nested table, followed by a
// second table. Tables are numbered in the order they open, so the nested one is t/1 and the
// following one t/2.
TEST(WalkerTables, PositionsNestingAndMerges) {
  std::string nested = Table("<w:tr>" + Cell(Para(R("内"))) + "</w:tr>", 1);
  std::string rows = "<w:tr>" + Cell(Para(R("A1")) + Para(R("A1b")), "<w:gridSpan w:val=\"2\"/>") +
                     Cell(Para(R("B1"))) + "</w:tr>" + "<w:tr>" + Cell(Para(R("A2")), "<w:vMerge/>") +
                     Cell(nested + Para(R("B2 after nested"))) + "</w:tr>";
  auto walk = Walk(Para(R("前")) + Table(rows, 3) + Table("<w:tr>" + Cell(Para(R("T2"))) + "</w:tr>", 1) +
                   Para(R("后")));
  std::vector<std::string> keys;
  for (const Block& b : walk.blocks) keys.push_back(b.PathKey);
  // The cell number counts cells, not grid columns: A1 spans two columns, yet B1 beside it is c/1.
  // Body paragraphs keep one count across tables, so the paragraph after the nested table takes
  // p/1 and the last one p/2.
  EXPECT_THAT(keys, ElementsAre("p/0", "t/0/r/0/c/0/p/0", "t/0/r/0/c/0/p/1", "t/0/r/0/c/1/p/0",
                                "t/0/r/1/c/0/p/0", "t/1/r/0/c/0/p/0", "p/1", "t/2/r/0/c/0/p/0", "p/2"));
  const BlockStyle& a1 = *walk.blocks[1].Style;
  EXPECT_EQ(walk.blocks[1].Type, "table");
  EXPECT_TRUE(a1.IsTable);
  EXPECT_TRUE(a1.TableCellMerged);
  // The column count is that of the declared grid, 3, although the row has two cells. The row
  // count is the number of rows opened so far: 1 for blocks of the first row and 2 for those of
  // the second.
  EXPECT_EQ(a1.TableCols, 3);
  EXPECT_EQ(a1.TableRows, 1);
  EXPECT_FALSE(walk.blocks[3].Style->TableCellMerged);
  EXPECT_TRUE(walk.blocks[4].Style->TableCellMerged);
  EXPECT_EQ(walk.blocks[4].Style->TableRows, 2);
  // After the nested table the enclosing table's paragraph reads as body text.
  EXPECT_EQ(walk.blocks[6].Text, "B2 after nested");
  EXPECT_EQ(walk.blocks[6].Type, "paragraph");
  EXPECT_FALSE(walk.blocks[6].Style->IsTable);

  // Indented markup reads like compact markup: the white space between the cell
  // properties and the paragraph does not drop the merge flag.
  auto pretty = Walk(Table("\n <w:tr>\n  <w:tc>\n   <w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>\n   " +
                               Para(R("合并")) + "\n  </w:tc>\n </w:tr>\n",
                           1));
  ASSERT_EQ(pretty.blocks.size(), 1u);
  EXPECT_TRUE(pretty.blocks[0].Style->TableCellMerged);
}

// ---- fields beyond the tracked depth and hostile input ----------------------------------------

TEST(WalkerLimits, DeeplyNestedFieldsKeepTheirPairing) {
  std::string opens, closes;
  for (size_t i = 0; i < kMaxOpenFields + 40; ++i) {
    opens += FieldBegin() + Instr(" QUOTE ") + FieldSep();
    closes += FieldEnd();
  }
  auto walk = Walk(Para(opens + R("深处") + closes) +
                   Para(FieldBegin() + Instr(" TOC \\o ") + FieldSep() + R("目录项") + FieldEnd()) +
                   Para(R("正文")));
  EXPECT_THAT(Texts(walk.blocks), ElementsAre("深处", "目录项", "正文"));
  EXPECT_TRUE(walk.blocks[1].Style->TOCEntry);
  EXPECT_FALSE(walk.blocks[2].Style->TOCEntry);
}

// An error discards the whole walk, including the good paragraph read before the fault. The
// paragraph limit is tested one byte above the cap, in ASCII so that bytes and characters agree. A
// null stream is not an error and gives an empty result.
TEST(WalkerLimits, MalformedXmlAndHugeParagraphsFail) {
  {
    std::string xml = DocumentXml(Para(R("甲")) + "<w:p><w:r>");
    auto reader = xml::TokenReader::FromString(xml);
    EXPECT_FALSE(parseWordXML(&reader, nullptr));
  }
  {
    std::string xml = DocumentXml(Para(R(std::string(kMaxParagraphBytes + 1, 'x'))));
    auto reader = xml::TokenReader::FromString(xml);
    auto walk = parseWordXML(&reader, nullptr);
    ASSERT_FALSE(walk);
    EXPECT_THAT(walk.error().Text(), ::testing::HasSubstr("more than"));
  }
  auto none = parseWordXML(nullptr, nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->blocks.empty());
}

// ---- the package --------------------------------------------------------------------------------

class WalkerPackage : public testutil::DocxTest {};

// Links the id used by the section's footer reference to the footer part. The headers have no
// relationship here and are still read, so header texts do not depend on being referenced.
const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
    "Target=\"footer1.xml\"/></Relationships>";

// Runs the parts of a package together: the heading level comes from the style part, and the page
// labels come from the section's start number and a footer that shows PAGE. With a start of 5,
// physical page 1 is labelled "5" and page 2 "6".
TEST_F(WalkerPackage, HeadersFootersStylesAndPageLabels) {
  std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style w:type=\"paragraph\" "
      "w:styleId=\"ChapterTitle\"><w:name w:val=\"Chapter Title\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>"
      "</w:style></w:styles>";
  std::string body = Para(R("第一章"), Style("ChapterTitle")) + Para(R("正文") + kHardBreak) + Para(R("次页")) +
                     "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId7\"/>"
                     "<w:pgNumType w:start=\"5\"/></w:sectPr>";
  std::string footer = FooterXml(Para(R("第") + Field(" PAGE ", "5") + R("页")));
  std::string path = Docx("a.docx", {{"word/document.xml", DocumentXml(body)},
                                     {"word/styles.xml", styles},
                                     {"word/_rels/document.xml.rels", kRels},
                                     {"word/header1.xml",
                                      HeaderXml(Para("<w:r><w:drawing><wp:anchor><wp:positionH><wp:posOffset>-635"
                                                     "</wp:posOffset></wp:positionH></wp:anchor></w:drawing></w:r>" +
                                                     R("甲公司")))},
                                     {"word/header2.xml", HeaderXml(Para(R("投标")) + Para(R("文件")))},
                                     {"word/header3.xml", HeaderXml(Para(R(" ")))},
                                     {"word/footer1.xml", footer}});
  auto doc = ExtractFormattedDocument(path);
  ASSERT_TRUE(doc) << doc.error().Text();
  ASSERT_EQ(doc->Blocks.size(), 3u);
  EXPECT_EQ(doc->Blocks[0].Type, "heading");
  EXPECT_EQ(doc->Blocks[0].Style->HeadingLevel, 1);
  EXPECT_EQ(doc->Blocks[0].PageLabel, "5");
  EXPECT_EQ(doc->Blocks[2].Page, 2);
  EXPECT_EQ(doc->Blocks[2].PageLabel, "6");
  // The drawing offset is not header text, the two paragraphs of the second header run together
  // without a separator, and the blank third header is left out.
  EXPECT_THAT(doc->Headers, ElementsAre("甲公司", "投标文件"));
  EXPECT_THAT(doc->Footers, ElementsAre("第5页"));

  std::map<std::string, std::string> raw;
  StoreHeaderFooterMetadata(raw, doc->Headers, {});
  // The footer list is passed empty, so no footer key may appear. A line feed separates header
  // parts, not the paragraphs within one.
  EXPECT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw["header_text"], "甲公司\n投标文件");
}

TEST_F(WalkerPackage, HeaderAndFooterTextsKeepFieldResultsOnly) {
  // A PAGE field inside the instruction of an IF field. Its result 9 is only input to the outer
  // condition, so it must stay hidden although it follows a separator; just the outer result is
  // visible.
  std::string nested = FieldBegin() + Instr(" IF ") + Field(" PAGE ", "9") + Instr(" = 1 ") + FieldSep() + R("页码") +
                       FieldEnd();
  std::string path = Docx(
      "fields.docx",
      {{"word/document.xml", DocumentXml(Para(R("正文")))},
       {"word/footer1.xml", FooterXml(Para(R("第 ") + Field(" PAGE ", "4") + R(" 页 共 ") +
                                           Field(" NUMPAGES \\* Arabic ", "6") + R(" 页")))},
       {"word/footer2.xml",
        FooterXml(Para("<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple>") + Para(nested))}});
  auto doc = ExtractFormattedDocument(path);
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_THAT(doc->Footers, ElementsAre("第 4 页 共 6 页", "7页码"));
}

// Separates a hard failure from an incomplete package. An archive that cannot be opened fails,
// while one without a main part succeeds with no blocks and still delivers its header.
TEST_F(WalkerPackage, Failures) {
  auto missing = ExtractFormattedDocument((dir_.Path() / "none.docx").string());
  EXPECT_FALSE(missing);

  std::string noBody = Docx("nobody.docx", {{"word/header1.xml", HeaderXml(Para(R("页眉")))}});
  auto empty = ExtractFormattedDocument(noBody);
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_TRUE(empty->Blocks.empty());
  EXPECT_THAT(empty->Headers, ElementsAre("页眉"));

  // An element opened after the document's end makes the main part malformed. The style part is
  // broken too, but the error names document.xml, since an unreadable catalog only means walking
  // without one.
  std::string broken = Docx("broken.docx", {{"word/document.xml", DocumentXml(Para(R("甲"))) + "<w:p>"},
                                            {"word/styles.xml", "<not-xml"}});
  auto failed = ExtractFormattedDocument(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text().rfind("parse document.xml: ", 0), 0u) << failed.error().Text();
  EXPECT_FALSE(loadStyleCatalogFromPath(broken));
}

}  // namespace
}  // namespace tendra::parse::docx
