/*
 * Builds small word-processing body fragments as strings, reads them into a docxtree document and
 * checks the parse tree made from it: node ids, types, text, style values and table geometry. P
 * and Cell compose the XML, Body reads it, Tree runs the builder, and Ids reduces a node list to
 * something comparable. Later tests skip the tree and call the text, row-span and integer helpers
 * directly. Expected ids are path-like, so adding or dropping a node in a fragment shifts the
 * numbers of those after it.
 */
#include "backend/domain/parse/docx/quenbar_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/platform/docxtree/docxtree.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::parse::docx {
namespace {

using ::testing::ElementsAre;
using zip::testing::DocumentXml;

// A read failure is recorded as a non-fatal failure and an empty document is returned, so the
// calling test goes on. Tests that index into the result therefore assert sizes first.
docxtree::Document Body(const std::string& bodyXml) {
  auto doc = docxtree::ReadDocumentXml(DocumentXml(bodyXml));
  EXPECT_TRUE(doc.has_value()) << doc.error().Text();
  return doc.value_or(docxtree::Document{});
}

// The docxtree document is a temporary that is gone once this returns, so the tree must not point
// into it. With no catalog, headings can be found only from the style id itself.
ParseDocumentPtr Tree(const std::string& bodyXml, const StyleCatalog* catalog = nullptr) {
  return buildParseTreeFromQuenbar(Body(bodyXml), catalog);
}

// Text and pPr are pasted in unescaped, so callers must pass valid XML content. P("") still writes
// a run with an empty text element, which differs from a bare <w:p/>. The preserve attribute keeps
// blanks at the edges, which list-marker and trimming checks may depend on.
std::string P(const std::string& text, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

// Content is XML rather than text, so one cell can hold several paragraphs or a nested table.
// Merge and span settings go in through tcPr.
std::string Cell(const std::string& content, const std::string& tcPr = "") {
  return "<w:tc>" + (tcPr.empty() ? "" : "<w:tcPr>" + tcPr + "</w:tcPr>") + content + "</w:tc>";
}

// Keeps the node order, so an ElementsAre check on the result covers order as well as membership.
std::vector<std::string> Ids(const std::vector<ParseNodePtr>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n->ParseNodeID);
  return ids;
}

TEST(QuenbarTreeTest, NumbersParagraphsAndTablesApart) {
  // Paragraphs and tables count separately and a blank paragraph takes no number: A is p/0, the
  // blank one is skipped, the table is t/0 and B is p/1. The section properties give no node.
  ParseDocumentPtr tree = Tree(P("A") + P("") + "<w:tbl><w:tr>" + Cell(P("x")) + "</w:tr></w:tbl>" + P("B") +
                               "<w:sectPr/>");
  // Both version strings are pinned literally, so changing either in the builder means changing it
  // here too.
  EXPECT_EQ(tree->ParserVersion, "quenbar-27");
  EXPECT_EQ(tree->MergeVersion, "overlay-toc-splice-v1");
  EXPECT_THAT(Ids(tree->Nodes), ElementsAre("p/0", "t/0", "p/1"));
  EXPECT_EQ(tree->Nodes[2]->Text, "B");
  // OriginRunes holds UTF-32 code points, hence the U literal.
  EXPECT_EQ(tree->Nodes[2]->OriginRunes, U"B");
  EXPECT_TRUE(tree->Images.empty());
  // The node map names the cell paragraph too.
  EXPECT_EQ(tree->NodeMap.count("t/0/r/0/c/0/p/0"), 1u);
}

TEST(QuenbarTreeTest, BodyOfOnlyFieldResidueGivesNoNodes) {
  // Three kinds of residue: an instruction element, an instruction that ended up as ordinary text,
  // and an empty paragraph. The result is a tree without nodes, not a null pointer.
  ParseDocumentPtr tree = Tree(
      "<w:p><w:r><w:instrText> TOC \\o \"1-3\" </w:instrText></w:r></w:p>"
      "<w:p><w:r><w:t>PAGEREF _Toc123456 \\h</w:t></w:r></w:p><w:p/>");
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->Nodes.empty());
}

TEST(QuenbarTreeTest, ClassifiesTopLevelParagraphs) {
  struct Case {
    const char* name;
    std::string pPr;
    const char* nodeType;
    // 1-based, with 0 for a paragraph that is no heading. The outline level next to it is 0-based,
    // with -1 for none, so a heading at level 2 has outline level 1.
    int64_t headingLevel;
    int64_t outlineLvl;
    // Expected to be 1 for a list node whatever the XML says: numId 3 gives 1, and so does a numPr
    // without a numId. Numbered headings and TOC entries get -1.
    int64_t numId;
    // A missing or negative level counts as 0 once numPr is present; -1 means the paragraph has no
    // numPr. Headings and TOC entries keep this level although their NumID is -1.
    int64_t numILvl;
    bool isToc;
  };
  const Case cases[] = {
      {"plain", "", "paragraph", 0, -1, -1, -1, false},
      {"heading style", "<w:pStyle w:val=\"Heading1\"/>", "heading", 1, 0, -1, -1, false},
      {"one-character heading id", "<w:pStyle w:val=\"1\"/>", "heading", 1, 0, -1, -1, false},
      {"second level", "<w:pStyle w:val=\"heading2\"/>", "heading", 2, 1, -1, -1, false},
      {"TOC style beats heading", "<w:pStyle w:val=\"TOC1\"/>", "toc", 0, -1, -1, -1, true},
      {"numbered level 2", "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"3\"/></w:numPr>", "list", 0, -1, 1, 2,
       false},
      {"numbered without level", "<w:numPr><w:numId w:val=\"3\"/></w:numPr>", "list", 0, -1, 1, 0, false},
      {"numbered with a bad level", "<w:numPr><w:ilvl w:val=\"-1\"/></w:numPr>", "list", 0, -1, 1, 0, false},
      {"numbered heading keeps its level", "<w:pStyle w:val=\"Heading2\"/><w:numPr><w:ilvl w:val=\"1\"/></w:numPr>",
       "heading", 2, 1, -1, 1, false},
      {"numbered TOC entry", "<w:pStyle w:val=\"toc 2\"/><w:numPr><w:ilvl w:val=\"1\"/></w:numPr>", "toc", 0, -1, -1,
       1, true},
  };
  for (const Case& c : cases) {
    // The same text is used for each case, so only the properties can change the outcome. The
    // plain case shows that a leading "1." alone does not make a list or a heading.
    ParseDocumentPtr tree = Tree(P("1. 总则", c.pPr));
    // Fatal on purpose: the next line indexes the first node.
    ASSERT_EQ(tree->Nodes.size(), 1u) << c.name;
    const ParseNode& n = *tree->Nodes[0];
    EXPECT_EQ(n.ParseNodeID, "p/0") << c.name;
    EXPECT_EQ(n.NodeType, c.nodeType) << c.name;
    EXPECT_EQ(n.HeadingLevel, c.headingLevel) << c.name;
    EXPECT_EQ(n.Style.OutlineLvl, c.outlineLvl) << c.name;
    EXPECT_EQ(n.Style.NumID, c.numId) << c.name;
    EXPECT_EQ(n.Style.NumILvl, c.numILvl) << c.name;
    EXPECT_EQ(n.IsTOC, c.isToc) << c.name;
    EXPECT_EQ(n.Style.TOCEntry, c.isToc) << c.name;
    EXPECT_EQ(n.Depth, 0) << c.name;
  }
}

TEST(QuenbarTreeTest, ListMarkerAndFontsComeFromTheParagraph) {
  ParseDocumentPtr tree = Tree(
      P("（一）项目概况", "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr><w:rPr><w:rFonts w:eastAsia=\" \" w:ascii=\"Arial\" "
                        "w:hAnsi=\"Times\"/></w:rPr>") +
      P("无编号 1.", "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>"));
  ASSERT_EQ(tree->Nodes.size(), 2u);
  // The marker is cut from the start of the text, and the paragraph qualifies because it has
  // numPr.
  EXPECT_EQ(tree->Nodes[0]->Style.ListMarker, "（一）");
  // The blank eastAsia name is passed over and ascii is taken before hAnsi, so Arial wins over
  // Times.
  EXPECT_EQ(tree->Nodes[0]->Style.FontFamily, "Arial");
  EXPECT_EQ(tree->Nodes[1]->Style.ListMarker, "");  // markers only for numbered paragraphs
  EXPECT_EQ(tree->Nodes[1]->Style.FontFamily, "宋体");
}

// The size a paragraph's text is set in stays on the tree, which is all the
// parse cache keeps: the first text run's size, else the paragraph mark's.
TEST(QuenbarTreeTest, FontSizeComesFromTheTextRunsThenTheMark) {
  // The first run has size 30 but no text, so it must not decide; the second run's 24 does.
  const std::string sized = "<w:p><w:r><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:r>"
                            "<w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>正文</w:t></w:r></w:p>";
  ParseDocumentPtr tree = Tree(sized + P("标记", "<w:rPr><w:sz w:val=\"21\"/></w:rPr>") + P("无字号") +
                               "<w:tbl><w:tr>" + Cell("<w:p><w:r><w:rPr><w:sz w:val=\"18\"/></w:rPr><w:t>格</w:t></w:r></w:p>") +
                               "</w:tr></w:tbl>");
  // Three paragraphs and one table.
  ASSERT_EQ(tree->Nodes.size(), 4u);
  // Sizes on the tree are in half-points, as the XML writes them, and 0 means none was given.
  // Flattening halves them: 24 becomes 12 pt and 21 becomes 10.5 pt.
  EXPECT_EQ(tree->Nodes[0]->Style.FontSize, 24);
  EXPECT_EQ(tree->Nodes[1]->Style.FontSize, 21);
  EXPECT_EQ(tree->Nodes[2]->Style.FontSize, 0);
  const std::vector<Block> blocks = flattenParseDocument(tree.get());
  std::vector<double> sizes;
  // The -1 marks a block without a style, to tell it from a block whose style has size 0.
  for (const Block& b : blocks) sizes.push_back(b.Style ? b.Style->FontSizePt : -1);
  // The last value comes from the table: the 18 set on the run in its cell becomes 9.
  EXPECT_THAT(sizes, ElementsAre(12, 10.5, 0, 9));
}

TEST(QuenbarTreeTest, CatalogResolvesCustomHeadingStyles) {
  // SubChapter has a parent and a level of its own. Its own level 1 must win over the 0 it would
  // inherit from Chapter.
  StyleCatalog catalog = NewStyleCatalog({
      {.id = "Chapter", .name = "Chapter title", .basedOn = "", .outlineLvl = 0},
      {.id = "SubChapter", .name = "Sub", .basedOn = "Chapter", .outlineLvl = 1},
  });
  ParseDocumentPtr tree = Tree(P("第一章", "<w:pStyle w:val=\"Chapter\"/>") + P("1.1 节", "<w:pStyle w:val=\"SubChapter\"/>"),
                               &catalog);
  ASSERT_EQ(tree->Nodes.size(), 2u);
  EXPECT_EQ(tree->Nodes[0]->NodeType, "heading");
  EXPECT_EQ(tree->Nodes[0]->HeadingLevel, 1);
  EXPECT_EQ(tree->Nodes[0]->Style.OutlineLvl, 0);
  // Outline level 1 plus one; an inherited level would have given 1 here.
  EXPECT_EQ(tree->Nodes[1]->HeadingLevel, 2);
  EXPECT_EQ(tree->Nodes[1]->Style.OutlineLvl, 1);
  // Without the catalog the custom ids mean nothing.
  EXPECT_EQ(Tree(P("第一章", "<w:pStyle w:val=\"Chapter\"/>"))->Nodes[0]->NodeType, "paragraph");
}

TEST(QuenbarTreeTest, VisibleTextOfRunsFieldsAndLinks) {
  struct Case {
    const char* name;
    const char* paragraphXml;
    const char* want;
  };
  const Case cases[] = {
      // The node text has its blanks collapsed, so a tab reads as one blank there.
      {"tab is a blank, break a line feed", "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>", "a b\nc"},
      {"carriage return, non-breaking hyphen and symbols",
       "<w:r><w:t>第一行</w:t><w:cr/><w:t>YM</w:t><w:noBreakHyphen/><w:t>2T4C</w:t>"
       "<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/><w:sym w:font=\"Symbol\" w:char=\"00D7\"/>"
       "<w:sym w:char=\"zz\"/><w:sym w:char=\"0007\"/></w:r>",
       "第一行\nYM\u20112T4C\uF0FC\u00D7"},
      {"PAGEREF instruction dropped, its result kept",
       "<w:r><w:t>第一章 总则</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
       "<w:r><w:instrText> PAGEREF _Toc100 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
       "<w:r><w:t>5</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "第一章 总则5"},
      {"a multi-run TOC link keeps every run",
       "<w:hyperlink w:anchor=\"_Toc100\"><w:r><w:t>第二章</w:t></w:r><w:r><w:t xml:space=\"preserve\"> 技术</w:t></w:r>"
       "<w:r><w:tab/></w:r><w:r><w:instrText> PAGEREF _Toc100 \\h </w:instrText></w:r><w:r><w:t>12</w:t></w:r>"
       "</w:hyperlink>",
       "第二章 技术 12"},
      {"tracked insertion and smart tag",
       "<w:r><w:t>投标</w:t></w:r><w:ins w:id=\"1\"><w:r><w:t>人</w:t></w:r></w:ins>"
       "<w:smartTag><w:r><w:t>名称</w:t></w:r></w:smartTag>",
       "投标人名称"},
      {"trimmed", "<w:r><w:t xml:space=\"preserve\">  x  </w:t></w:r><w:r><w:tab/></w:r>", "x"},
  };
  for (const Case& c : cases) {
    // The std::string wrapper is needed because two C strings cannot be joined with +.
    ParseDocumentPtr tree = Tree(std::string("<w:p>") + c.paragraphXml + "</w:p>");
    ASSERT_EQ(tree->Nodes.size(), 1u) << c.name;
    EXPECT_EQ(tree->Nodes[0]->Text, c.want) << c.name;
  }
}

TEST(QuenbarTreeTest, CellsKeepPositionsSpansAndMerges) {
  // Column 0 starts a merge in row 0 and continues it in rows 1 to 3 with three spellings: no
  // value, " Continue " with blanks and a capital, and "continue". The last row has no cells. The
  // grid declares three columns, but no row has more than two cells.
  ParseDocumentPtr tree = Tree(
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr>" + Cell(P("合并") + P("") + P("第二段", "<w:pStyle w:val=\"Heading1\"/>"),
                      "<w:vMerge w:val=\"restart\"/>") +
      Cell(P("宽"), "<w:gridSpan w:val=\"2\"/>") + "</w:tr>"
      "<w:tr>" + Cell(P("lost"), "<w:vMerge/>") + Cell(P("b")) + "</w:tr>"
      "<w:tr>" + Cell("<w:p/>", "<w:vMerge w:val=\" Continue \"/>") + Cell(P("c")) + "</w:tr>"
      "<w:tr>" + Cell(P("d"), "<w:vMerge w:val=\"continue\"/>") + "</w:tr>"
      "<w:tr/>"
      "</w:tbl>");
  ASSERT_EQ(tree->Nodes.size(), 1u);
  const ParseNode& t = *tree->Nodes[0];
  EXPECT_EQ(t.NodeType, "table");
  ASSERT_NE(t.Table, nullptr);
  EXPECT_EQ(t.Table->TableOrd, 0);
  EXPECT_EQ(t.Table->ColCount, 2);  // cells per row, not grid columns
  ASSERT_EQ(t.Table->Rows.size(), 5u);
  EXPECT_TRUE(t.Table->Rows[4].empty());

  const TableCell& merged = t.Table->Rows[0][0];
  EXPECT_EQ(merged.ParseNodeID, "t/0/r/0/c/0");
  // The span includes the starting cell: row 0 plus the three rows that continue it.
  EXPECT_EQ(merged.RowSpan, 4);  // restart, "", " Continue ", "continue"
  EXPECT_FALSE(merged.IsVMergeContinue);
  // The blank paragraph between the two is dropped without using up a number, so the second text
  // is p/1, as at the top level.
  EXPECT_THAT(Ids(merged.Children), ElementsAre("t/0/r/0/c/0/p/0", "t/0/r/0/c/0/p/1"));
  const ParseNode& heading = *merged.Children[1];
  EXPECT_EQ(heading.NodeType, "heading");
  EXPECT_EQ(heading.HeadingLevel, 1);
  EXPECT_EQ(heading.Style.OutlineLvl, -1);  // a level-1 heading in a cell keeps -1
  // A node inside a cell names the cell as its parent, not the table, and sits at depth 1.
  EXPECT_EQ(heading.ParentID, "t/0/r/0/c/0");
  EXPECT_EQ(heading.Depth, 1);

  const TableCell& wide = t.Table->Rows[0][1];
  EXPECT_EQ(wide.ColSpan, 2);
  EXPECT_EQ(wide.Col, 1);
  EXPECT_EQ(wide.RowSpan, 1);

  for (int r = 1; r <= 3; ++r) {
    // A continuing cell keeps its place and id in the row, but its content is dropped: "lost" in
    // row 1 gives no child. The span is recorded only on the cell that starts the merge.
    const TableCell& cont = t.Table->Rows[r][0];
    EXPECT_TRUE(cont.IsVMergeContinue) << r;
    EXPECT_EQ(cont.RowSpan, 1) << r;
    EXPECT_TRUE(cont.Children.empty()) << r;
    EXPECT_EQ(cont.ParseNodeID, "t/0/r/" + std::to_string(r) + "/c/0");
  }
}

TEST(QuenbarTreeTest, ColCountFallsBackToTheGrid) {
  // The first table has a row without cells, so the widest row is 0 and the two grid columns count
  // instead. The second has neither rows nor grid and gives 0, yet still takes a node and the
  // number t/1.
  ParseDocumentPtr tree = Tree("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr/></w:tbl><w:tbl/>");
  ASSERT_EQ(tree->Nodes.size(), 2u);
  EXPECT_EQ(tree->Nodes[0]->Table->ColCount, 2);
  EXPECT_EQ(tree->Nodes[1]->Table->ColCount, 0);
  EXPECT_EQ(tree->Nodes[1]->ParseNodeID, "t/1");
}

TEST(QuenbarTreeTest, NestedTablesAreNumberedDepthFirst) {
  // The same fragment is placed in two cells, so the ids can differ only through position.
  const std::string inner = "<w:tbl><w:tr>" + Cell(P("inner")) + "</w:tr></w:tbl>";
  ParseDocumentPtr tree = Tree(
      "<w:tbl><w:tr>" + Cell(P("a")) + "</w:tr><w:tr>" + Cell(P("b1") + P("b2") + inner) + Cell(inner + P("after")) +
      "</w:tr></w:tbl>" + P("between") + "<w:tbl><w:tr>" + Cell(P("z")) + "</w:tr></w:tbl>");
  // Nested tables use the same counter as top-level ones. The outer table is t/0, the two inner
  // ones t/1 and t/2, so the next top-level table is t/3. The paragraph between them is still p/0,
  // as cell paragraphs are counted within their cell.
  EXPECT_THAT(Ids(tree->Nodes), ElementsAre("t/0", "p/0", "t/3"));
  const TableCell& host = tree->Nodes[0]->Table->Rows[1][0];
  // A paragraph's id carries the path of its cell, but a nested table's id does not. Its ParentID
  // is what ties it to the cell.
  EXPECT_THAT(Ids(host.Children), ElementsAre("t/0/r/1/c/0/p/0", "t/0/r/1/c/0/p/1", "t/1"));
  const ParseNode& nested = *host.Children[2];
  EXPECT_EQ(nested.ParentID, "t/0/r/1/c/0");
  EXPECT_EQ(nested.Depth, 1);
  EXPECT_EQ(nested.Table->TableOrd, 1);
  EXPECT_EQ(nested.Table->Rows[0][0].ParseNodeID, "t/1/r/0/c/0");
  EXPECT_EQ(nested.Table->Rows[0][0].Children[0]->ParseNodeID, "t/1/r/0/c/0/p/0");
  // Paragraphs come before nested tables whatever their order in the cell.
  const TableCell& second = tree->Nodes[0]->Table->Rows[1][1];
  EXPECT_THAT(Ids(second.Children), ElementsAre("t/0/r/1/c/1/p/0", "t/2"));
  EXPECT_EQ(tree->NodeMap.count("t/2/r/0/c/0/p/0"), 1u);
}

TEST(QuenbarTreeTest, ParagraphTextKeepsTabsBeforeCleaning) {
  // The first run gives a, tab, b, line feed and c; the second gives nothing, since its
  // instruction takes "hidden" with it; the link gives d. The tab is still a tab here, while the
  // node text shows it as a blank.
  docxtree::Document doc = Body(
      "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>"
      "<w:r><w:instrText>HYPERLINK \\l _Toc1</w:instrText><w:t>hidden</w:t></w:r>"
      "<w:hyperlink><w:r><w:instrText>PAGEREF _Toc1</w:instrText><w:t>d</w:t></w:r></w:hyperlink></w:p>");
  // A run with a junk instruction goes whole; a link's runs are not tested.
  EXPECT_EQ(quenbarParagraphText(doc.body[0].paragraph), "a\tb\ncd");
  EXPECT_EQ(quenbarRunVisibleText(doc.body[0].paragraph.children[0].runs[0]), "a\tb\nc");
}

TEST(QuenbarTreeTest, RowSpanLooksAtTheSamePositionBelow) {
  // Four rows of one cell each: restart, continue, no merge, continue.
  docxtree::Document doc = Body(
      "<w:tbl><w:tr>" + Cell(P("a"), "<w:vMerge w:val=\"restart\"/>") + "</w:tr><w:tr>" + Cell("<w:p/>", "<w:vMerge/>") +
      "</w:tr><w:tr>" + Cell(P("c")) + "</w:tr><w:tr>" + Cell("<w:p/>", "<w:vMerge/>") + "</w:tr></w:tbl>");
  // Refers into doc, which must stay alive for the calls below.
  const docxtree::Table& table = doc.body[0].table;
  EXPECT_EQ(quenbarTableRowSpan(table, 0, 0), 2);  // stops at the first row that does not continue
  // The starting cell's own merge state is not consulted: row 2 has no vMerge, but row 3 below
  // continues, so the span is 2.
  EXPECT_EQ(quenbarTableRowSpan(table, 2, 0), 2);
  EXPECT_EQ(quenbarTableRowSpan(table, 0, 1), 1);  // no cell at that position below
  // A row outside the table, above or below, gives 1 instead of being used as an index.
  EXPECT_EQ(quenbarTableRowSpan(table, 9, 0), 1);
  EXPECT_EQ(quenbarTableRowSpan(table, -1, 0), 1);
}

TEST(QuenbarTreeTest, SmallTextHelpers) {
  // Case and leading blanks do not matter. PAGE below is an instruction too, but it is not among
  // those treated as junk.
  EXPECT_TRUE(isWordInstrJunk(" toc \\o \"1-3\" "));
  EXPECT_TRUE(isWordInstrJunk("PAGEREF _Toc1 \\h"));
  EXPECT_TRUE(isWordInstrJunk(" hyperlink \\l \"_Toc2\""));
  EXPECT_FALSE(isWordInstrJunk("  "));
  EXPECT_FALSE(isWordInstrJunk(" PAGE "));

  struct IntCase {
    const char* text;
    // An empty optional means the parse must fail, and then error holds the expected text;
    // otherwise error is null and not read.
    std::optional<int64_t> want;
    const char* error;
  };
  // Parsing stops at the first character that is no digit, so "7abc" gives 7, but at least one
  // digit must come first. The last value has 20 digits, one more than the largest int64_t.
  const IntCase ints[] = {
      {" 2 ", 2, nullptr}, {"-3", -3, nullptr}, {"+4", 4, nullptr},   {"7abc", 7, nullptr},
      {"", std::nullopt, "empty"}, {"  ", std::nullopt, "empty"}, {"x1", std::nullopt, "not a number"},
      {"99999999999999999999", std::nullopt, "out of range"},
  };
  for (const IntCase& c : ints) {
    auto got = parseIntSafe(c.text);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Text(), c.error) << c.text;
    }
  }

  // The ideographic space U+3000 counts as blank, and the chosen value comes back trimmed.
  EXPECT_EQ(firstNonEmpty({"", " \u3000", " SimSun ", "Arial"}), "SimSun");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
  // An empty value continues a merge, as with <w:vMerge/>, while nullopt means there is no value
  // to judge and does not.
  EXPECT_TRUE(isVMergeContinueValue(std::string("")));
  EXPECT_TRUE(isVMergeContinueValue(std::string(" CONTINUE ")));
  EXPECT_FALSE(isVMergeContinueValue(std::string("restart")));
  EXPECT_FALSE(isVMergeContinueValue(std::nullopt));
}

}  // namespace
}  // namespace tendra::parse::docx
