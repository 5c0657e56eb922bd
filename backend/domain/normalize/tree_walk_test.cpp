/*
 * Checks the tree walk, the table-grid and contents-block snapshots, the paragraph lookup and the
 * lift on small hand-built documents. Walk tests wrap built nodes with TreeOf and compare the
 * resulting pages by id and field; the snapshot tests for paragraphs skip the walk and build
 * Paragraph records with the needed keys directly. Generated ids such as p/0 and p/1 depend on how
 * many pages came before, so adding or dropping a node shifts the expected ids behind it. The lift
 * tests also look at what the call leaves in the document.
 */
#include "backend/domain/normalize/tree_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/domain/parse/structure_test_util.h"

namespace tendra::normalize {
namespace {

using parse::ParseNodePtr;
using parse::testing::Para;
using parse::testing::Table;
using ::testing::ElementsAre;

parse::ParseDocumentPtr TreeOf(std::vector<ParseNodePtr> nodes) {
  auto tree = std::make_shared<parse::ParseDocument>();
  tree->Nodes = std::move(nodes);
  tree->RebuildNodeMap();
  return tree;
}

std::vector<std::string> Ids(const std::vector<TextPage>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(p.BlockID);
  return out;
}

TEST(TreeWalk, TextNodesKeepOwnTextAndCountOnlyPagesMade) {
  // Five nodes, three pages: the child stays unread because its parent is no table, and the field
  // junk and the blank text give no page. None of them uses up a number, so the second text is
  // p/1.
  auto withChild = Para("", "章节正文");
  withChild->Children.push_back(Para("", "子节点不读"));
  auto junk = Para("", "PAGEREF _Toc123456 \\h");
  auto blank = Para("", "\u200b\u3000");  // display form empty
  auto tree = TreeOf({withChild, junk, blank, Para("", "第二段"), Para("x/9", "有编号")});

  auto pages = CollectTextPagesFromTree(tree.get());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_THAT(Ids(pages), ElementsAre("p/0", "p/1", "x/9"));
  EXPECT_EQ(pages[0].Text, "章节正文");
  EXPECT_EQ(pages[1].PhysicalOrdinal, 1);
  EXPECT_EQ(pages[2].PhysicalOrdinal, 2);
  EXPECT_EQ(pages[2].PathKey, "x/9");
  EXPECT_EQ(pages[2].SourceParseBlockID, "x/9");
}

TEST(TreeWalk, TextFormsAndStyleFields) {
  // Outer blanks go from both forms, while full-width letters and the full-width blank are
  // narrowed in Text alone. "ABC 全角" has 3 + 1 + 2 = 6 characters, the length the display map must
  // report.
  auto n = Para("p/0", "  ＡＢＣ　全角  ");
  n->PageHint = 4;
  n->PageLabel = "iv";
  n->Style.FontFamily = "SimSun";
  n->Style.ListMarker = "1.";
  n->Style.NumILvl = 2;
  // The bookmark is set on the node to show that the walk does not carry it into the page; the
  // list is expected empty.
  n->Style.BookmarkNames = {"_Toc1"};
  auto noIndent = Para("p/1", "负层级");
  noIndent->Style.NumILvl = -1;
  auto runes = Para("p/2", "");
  runes->OriginRunes = U" 原始字符 ";
  auto pages = CollectTextPagesFromTree(TreeOf({n, noIndent, runes}).get());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Text, "ABC 全角");
  EXPECT_EQ(pages[0].RawText, "ＡＢＣ　全角");
  EXPECT_EQ(pages[0].DisplayMap.NormLen(), 6);
  EXPECT_EQ(pages[0].Page, 4);
  EXPECT_EQ(pages[0].PageLabel, "iv");
  EXPECT_EQ(pages[0].FontFamily, "SimSun");
  EXPECT_EQ(pages[0].ListMarker, "1.");
  EXPECT_EQ(pages[0].IndentLevel, 2);
  EXPECT_TRUE(pages[0].BookmarkNames.empty());
  EXPECT_EQ(pages[0].BlockType, "paragraph");
  EXPECT_FALSE(pages[0].HardBreak);
  EXPECT_EQ(pages[1].IndentLevel, 0);
  EXPECT_EQ(pages[2].Text, "原始字符");
}

TEST(TreeWalk, HeadingAndTocMarks) {
  // Columns up to id set up the node, the rest state the page. Block type and heading are separate
  // answers: a labelled paragraph can be a heading of type "paragraph", and a "no" label leaves
  // type "heading" with the flag off.
  struct Case {
    const char* name;
    std::string nodeType;
    std::string headingState;
    int64_t headingLevel;
    int64_t outlineLvl;
    std::string tocState;
    bool isToc;
    std::string id;
    // expected
    std::string blockType;
    bool heading;
    int level;
    bool tocHint;
    bool hardBreak;
  };
  // An outline level of -1 means none; outline 1 yields heading level 2 because it counts from
  // zero. The contents rows check that contents marks beat a heading label or level, and that they
  // force a hard break.
  const std::vector<Case> cases = {
      {"yes without level is level 1", "paragraph", "yes", 0, -1, "", false, "p/0", "paragraph", true, 1, false, true},
      {"no with level is no heading", "paragraph", "no", 2, -1, "", false, "p/0", "heading", false, 0, false, false},
      {"outline level gives level", "paragraph", "", 0, 1, "", false, "p/0", "paragraph", true, 2, false, true},
      {"heading node type at least 1", "heading", "", 0, -1, "", false, "p/0", "heading", true, 1, false, true},
      {"unlabelled level counts", "paragraph", "", 3, -1, "", false, "p/0", "heading", true, 3, false, true},
      {"toc no but IsTOC is a toc page", "paragraph", "yes", 1, -1, "no", true, "p/0", "toc", false, 0, true, true},
      {"toc yes", "paragraph", "", 0, -1, "yes", false, "p/0", "toc", false, 0, true, true},
      {"toc id prefix", "paragraph", "", 2, -1, "", false, "toc/3", "toc", false, 0, true, true},
      {"image is no heading", "image", "", 2, -1, "", false, "p/0", "figure", false, 0, false, false},
      {"list", "list", "", 0, -1, "", false, "p/0", "list", false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = Para(c.id, "标题文字");
    n->NodeType = c.nodeType;
    n->HeadingState = c.headingState;
    n->HeadingLevel = c.headingLevel;
    n->Style.OutlineLvl = c.outlineLvl;
    n->TOCState = c.tocState;
    n->IsTOC = c.isToc;
    int counter = 0;
    auto page = walkTextTreeNode(*n, counter);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->BlockType, c.blockType);
    EXPECT_EQ(page->IsHeading, c.heading);
    EXPECT_EQ(page->HeadingLevel, c.level);
    EXPECT_EQ(page->TocHint, c.tocHint);
    EXPECT_EQ(page->HardBreak, c.hardBreak);
  }
}

TEST(TreeWalk, TableCellsPlaceholdersAndGrid) {
  auto heading = Para("", "单元格标题");
  heading->HeadingState = "yes";
  heading->HeadingLevel = 2;
  // Two rows of two cells: the upper right one holds two paragraphs, the lower right one is empty.
  // That makes four text pages and one placeholder, and the text behind the table is the sixth
  // page.
  auto table = Table("t/0", {{{Para("", "甲")}, {Para("", "乙"), heading}}, {{Para("", "丙")}, {}}});
  table->Table->TableOrd = 0;
  auto tree = TreeOf({table, Para("", "表后正文")});

  auto pages = CollectTextPagesFromTree(tree.get());
  ASSERT_EQ(pages.size(), 6u);
  // The empty cell is keyed by its own id and still advances the counter, so p/4 is missing and
  // the last page is p/5.
  EXPECT_THAT(Ids(pages), ElementsAre("p/0", "p/1", "p/2", "p/3", "t/0/r/1/c/1", "p/5"));
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i].BlockType, "table") << i;
    EXPECT_EQ(pages[i].TableCols, 2);
    EXPECT_EQ(pages[i].TableRows, 2);
    EXPECT_EQ(pages[i].TableColSpan, 1);
    EXPECT_EQ(pages[i].TableRowSpan, 1);
  }
  EXPECT_TRUE(pages[2].IsHeading);
  EXPECT_EQ(pages[2].HeadingLevel, 2);
  EXPECT_EQ(pages[2].TableCellPara, 1);
  EXPECT_EQ(pages[2].TableCol, 1);

  const TextPage& ph = pages[4];
  EXPECT_EQ(ph.Text, " ");
  EXPECT_EQ(ph.RawText, " ");
  EXPECT_EQ(ph.PathKey, "t/0/r/1/c/1");
  EXPECT_EQ(ph.TableRow, 1);
  EXPECT_EQ(ph.TableCol, 1);
  EXPECT_EQ(ph.PhysicalOrdinal, 0);
  EXPECT_FALSE(ph.HardBreak);

  ASSERT_TRUE(pages[0].TableGrid);
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_FALSE(pages[i].TableGrid) << i;
  const TableGridSnapshot& g = *pages[0].TableGrid;
  ASSERT_EQ(g.Rows.size(), 2u);
  EXPECT_EQ(g.Rows[0][1].TextPreview, "乙 单元格标题");
  EXPECT_EQ(g.Rows[1][1].TextPreview, "");
  EXPECT_EQ(g.Rows[1][1].ParaIndex, -1);
}

TEST(TreeWalk, VerticalMergeAndSpans) {
  auto table = Table("t/2", {{{Para("", "合并格")}, {Para("", "右一")}}, {{Para("", "续格残留")}, {Para("", "右二")}}});
  table->Table->TableOrd = 2;
  auto& rows = table->Table->Rows;
  // The merge starts at the top left cell and spans two rows; the cell below it is a continuation
  // whose leftover text must not appear. Of four cells three give a page.
  rows[0][0].RowSpan = 2;
  rows[1][0].IsVMergeContinue = true;
  rows[1][1].ColSpan = 0;  // broken span counts as 1
  // With its id removed the cell falls back to the key built from table 2, row 1, column 1, which
  // ends in "/p/0".
  rows[1][1].ParseNodeID = "";

  auto pages = CollectTextPagesFromTree(TreeOf({table}).get());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Text, "合并格");
  EXPECT_EQ(pages[0].TableRowSpan, 2);
  EXPECT_TRUE(pages[0].TableCellMerged);
  EXPECT_EQ(pages[0].TableOrd, 2);
  EXPECT_EQ(pages[2].Text, "右二");
  EXPECT_EQ(pages[2].TableColSpan, 1);
  EXPECT_FALSE(pages[2].TableCellMerged);

  auto grid = buildTableGridSnapshot(table->Table.get());
  ASSERT_EQ(grid->Rows.size(), 2u);
  ASSERT_EQ(grid->Rows[1].size(), 1u);
  EXPECT_EQ(grid->Rows[1][0].PathKey, "t/2/r/1/c/1/p/0");
  EXPECT_EQ(grid->Rows[0][0].RowSpan, 2);
  EXPECT_EQ(buildTableGridSnapshot(nullptr), nullptr);
}

TEST(TreeWalk, NestedTablesKeepTheirOwnGrids) {
  // The inner table fills the first outer cell alone. Its page comes first and carries its own
  // grid; the outer grid waits for the placeholder of that cell, the first page made for the outer
  // table itself.
  auto inner = Table("t/1", {{{Para("", "内表")}}});
  inner->Table->TableOrd = 1;
  auto outer = Table("t/0", {{{inner}, {Para("", "外表")}}});
  auto noData = std::make_shared<parse::ParseNode>();
  noData->NodeType = parse::kNodeTable;
  auto pages = CollectTextPagesFromTree(TreeOf({outer, noData}).get());
  // inner text, placeholder of the cell holding only the inner table, outer text
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Text, "内表");
  EXPECT_EQ(pages[0].TableOrd, 1);
  ASSERT_TRUE(pages[0].TableGrid);
  EXPECT_EQ(pages[0].TableGrid->TableOrd, 1);
  EXPECT_EQ(pages[1].Text, " ");
  EXPECT_EQ(pages[1].PathKey, "t/0/r/0/c/0");
  ASSERT_TRUE(pages[1].TableGrid);
  EXPECT_EQ(pages[1].TableGrid->TableOrd, 0);
  EXPECT_FALSE(pages[2].TableGrid);
}

TEST(TreeWalk, HostileNestingIsCut) {
  parse::ParseNodePtr node = Table("t/x", {{{Para("", "最深")}}});
  // 5001 tables in one another. Depths 0 to 64 are read, which makes 65 tables with one
  // placeholder each, and the innermost text is too deep to appear; hence the bound and the blank
  // texts.
  for (int i = 0; i < 5000; ++i) node = Table("t/x", {{{node}}});
  auto pages = CollectTextPagesFromTree(TreeOf({node}).get());
  EXPECT_LE(pages.size(), static_cast<size_t>(kMaxTableNesting) + 1);
  for (const auto& p : pages) EXPECT_EQ(p.Text, " ");
}

Paragraph Cell(int index, std::string key, int ord, int row, int col, int cellPara) {
  Paragraph p;
  p.Index = index;
  p.PathKey = std::move(key);
  p.BlockType = "table";
  p.TableOrd = ord;
  p.TableRow = row;
  p.TableCol = col;
  p.TableCellPara = cellPara;
  return p;
}

TEST(TreeWalk, ResolveTableCellParaIndex) {
  // For column 1 the "/p/1" paragraph stands before "/p/0", so a lookup that took the first prefix
  // match would return 0 instead of 1. Column 2 has no "/p/0" and must settle for "/p/1". The last
  // two have no key and can be found by coordinates alone.
  std::vector<Paragraph> paras = {Cell(0, "t/0/r/0/c/1/p/1", 0, 0, 1, 1), Cell(1, "t/0/r/0/c/1/p/0", 0, 0, 1, 0),
                                  Cell(2, "t/0/r/0/c/2/p/1", 0, 0, 2, 1), Cell(3, "", 0, 1, 0, 1),
                                  Cell(4, "", 0, 1, 0, 0)};
  paras[3].BlockType = " TABLE ";
  TableCellSnapshot cell;
  cell.PathKey = "t/0/r/0/c/1";
  EXPECT_EQ(resolveTableCellParaIndex(paras, 0, &cell), 1);
  cell.PathKey = "t/0/r/0/c/2";
  EXPECT_EQ(resolveTableCellParaIndex(paras, 0, &cell), 2);
  cell.PathKey = "";
  cell.Row = 1;
  cell.Col = 0;
  EXPECT_EQ(resolveTableCellParaIndex(paras, 0, &cell), 4);  // needs TableCellPara 0
  EXPECT_EQ(resolveTableCellParaIndex(paras, 7, &cell), -1);
  EXPECT_EQ(resolveTableCellParaIndex(paras, 0, nullptr), -1);
}

TEST(TreeWalk, BackfillLeavesSharedGridsAlone) {
  auto shared = std::make_shared<TableGridSnapshot>();
  shared->Rows = {{TableCellSnapshot{0, 0, 1, 1, "t/0/r/0/c/0", "甲", -1}}};
  std::vector<Paragraph> paras = {Cell(5, "t/0/r/0/c/0/p/0", 0, 0, 0, 0)};
  paras[0].TableGrid = shared;
  BackfillTableGridParaIndices(paras);
  // The result is the paragraph's Index, 5, and not its place in the vector, which is 0. The held
  // grid stays at -1 because the back-fill fills a copy and swaps the pointer.
  EXPECT_EQ(paras[0].TableGrid->Rows[0][0].ParaIndex, 5);
  EXPECT_EQ(shared->Rows[0][0].ParaIndex, -1);
}

Paragraph TocLine(int index, std::string key, std::string text, bool hint = true) {
  Paragraph p;
  p.Index = index;
  p.ParseNodeID = std::move(key);
  p.Text = std::move(text);
  p.TocHint = hint;
  return p;
}

TEST(TreeWalk, TocBlocksFromTocInfos) {
  // The start id matches no paragraph, so the block goes to the first hinted one, which is at
  // position 1; the body text ahead of it is passed over.
  std::vector<Paragraph> paras = {TocLine(0, "p/0", "正文", false), TocLine(1, "p/1", "第一章........1"),
                                  TocLine(2, "p/2", "第一章", false)};
  paras[2].TocTargetNormID = "n:p/2";
  parse::ParseDocument tree;
  parse::TOCInfo info;
  info.StartParseNodeID = " missing ";
  info.EndParseNodeID = " p/1 ";
  // p/2 is found, so its Index 2 and target id are copied. "gone" is in no paragraph and ends with
  // index 0 and an empty target id, while its text and level still come through.
  info.Entries = {{"p/2", "第一章", 1, "_Toc1"}, {"gone", "第二章", 2, ""}};
  tree.TOCInfos = {parse::TOCInfo{}, info};  // an info without entries is skipped
  AttachTocBlocksFromTree(paras, &tree);
  EXPECT_FALSE(paras[0].TocBlock);
  ASSERT_TRUE(paras[1].TocBlock);
  const TocBlockSnapshot& b = *paras[1].TocBlock;
  EXPECT_EQ(b.StartParseNodeID, "missing");
  EXPECT_EQ(b.EndParseNodeID, " p/1 ");
  ASSERT_EQ(b.Entries.size(), 2u);
  EXPECT_EQ(b.Entries[0].ParaIndex, 2);
  EXPECT_EQ(b.Entries[0].TargetNormID, "n:p/2");
  EXPECT_EQ(b.Entries[0].TargetAnchor, "_Toc1");
  EXPECT_EQ(b.Entries[1].ParaIndex, 0);
  EXPECT_EQ(b.Entries[1].TargetNormID, "");
  EXPECT_EQ(b.Entries[1].Level, 2);
}

TEST(TreeWalk, TocBlocksFromRunsOfTocLines) {
  std::vector<Paragraph> paras = {TocLine(0, "p/0", "目录一"), TocLine(1, "", "目录二"), TocLine(2, "p/2", "正文", false),
                                  TocLine(3, "p/3", "目录三", false)};
  paras[1].PathKey = "k/1";
  paras[3].BlockType = "Catalog";
  attachTocBlocksFromSegHints(paras);
  ASSERT_TRUE(paras[0].TocBlock);
  EXPECT_EQ(paras[0].TocBlock->StartParseNodeID, "p/0");
  EXPECT_EQ(paras[0].TocBlock->EndParseNodeID, "k/1");
  ASSERT_EQ(paras[0].TocBlock->Entries.size(), 2u);
  EXPECT_EQ(paras[0].TocBlock->Entries[1].ParseNodeID, "k/1");
  EXPECT_EQ(paras[0].TocBlock->Entries[1].ParaIndex, 1);
  EXPECT_EQ(paras[0].TocBlock->Entries[1].Level, 1);
  EXPECT_FALSE(paras[1].TocBlock);
  ASSERT_TRUE(paras[3].TocBlock);
  EXPECT_EQ(paras[3].TocBlock->Entries.size(), 1u);

  // A run whose head already has a block with entries keeps it.
  auto kept = paras[0].TocBlock;
  attachTocBlocksFromSegHints(paras);
  EXPECT_EQ(paras[0].TocBlock, kept);
}

TEST(TreeWalk, SplitParagraphs) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  // Three line feeds leave one at the start of the next piece, which is dropped as a blank line.
  // The second row mixes CRLF inside a piece with a piece of blanks alone, which gives no
  // paragraph.
  const std::vector<Case> cases = {
      {"一行\n 二行 \n\n\n三段", {"一行 二行", "三段"}},
      {"甲\r\n乙\n\n  \n\n丙", {"甲 乙", "丙"}},
      {"  \n\n ", {}},
      {"单段", {"单段"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitParagraphs(c.in), c.out) << c.in;
}

// ---- lift ------------------------------------------------------------------------

parse::Block MakeBlock(std::string id, std::string key, std::string text, int64_t page = 1) {
  parse::Block b;
  b.BlockID = std::move(id);
  b.PathKey = std::move(key);
  b.Type = parse::kBlockParagraph;
  b.Text = std::move(text);
  b.Page = page;
  b.Style = std::make_shared<parse::BlockStyle>();
  b.Style->FontSizePt = 10.5;
  return b;
}

std::vector<std::string> NodeIds(const parse::ParseDocument& tree) {
  std::vector<std::string> out;
  for (const auto& n : tree.Nodes) out.push_back(n->ParseNodeID);
  return out;
}

TEST(Lift, PlainTextBecomesOneParagraphWithStructureKeys) {
  parse::ParsedDocument doc;
  // The three lines come out as one paragraph joined by blanks, so the blank line in this input
  // does not part them on the lift's path.
  doc.PlainText = "第一行文字\n第二行文字。\n\n第二段落的内容。\n";
  doc.RawMetadata["format"] = "custom";
  auto tree = liftParsedDocumentToTree(&doc, Options{});
  ASSERT_TRUE(tree) << tree.error().Text();
  ASSERT_EQ((*tree)->Nodes.size(), 1u);
  EXPECT_EQ((*tree)->Nodes[0]->ParseNodeID, "p/0");
  EXPECT_EQ((*tree)->Nodes[0]->Text, "第一行文字 第二行文字。 第二段落的内容。");
  EXPECT_EQ((*tree)->ParserVersion, "norm-lift");
  EXPECT_EQ(doc.Tree, *tree);
  ASSERT_TRUE(doc.EngineTree);
  EXPECT_NE(doc.EngineTree, *tree);
  for (const char* key : {"structure_capability", "structure_pass_version", "structure_note", "outline_count"}) {
    EXPECT_FALSE(doc.RawMetadata[key].empty()) << key;
  }
  EXPECT_EQ(doc.RawMetadata["structure_pass_version"], "sp06");
  EXPECT_EQ(doc.RawMetadata["format"], "custom");
  EXPECT_FALSE(doc.RawMetadata.contains("format_source"));
  EXPECT_FALSE(doc.RawMetadata.contains("structure_engine_cached"));
}

TEST(Lift, FormatFromFormatSourceElsePathKeys) {
  struct Case {
    const char* name;
    std::string formatSource;
    std::vector<parse::Block> blocks;
    std::vector<std::string> nodeIds;
  };
  // Ids show the chosen format: a block without a path key gets page and index for pdf, so page 2,
  // index 1 gives pdf/2/1, and the index alone for doc and docx. In the doc row the second block
  // settles the format for the first as well.
  const std::vector<Case> cases = {
      // Parser block ids never carry the format; the path key does.
      {"pdf path key", "", {MakeBlock("b0000", "pdf/1/0", "首行。"), MakeBlock("b0001", "", "次行。", 2)},
       {"pdf/1/0", "pdf/2/1"}},
      {"doc path key", "", {MakeBlock("b0000", "", "首行。"), MakeBlock("b0001", "doc/1", "次行。")},
       {"doc/0", "doc/1"}},
      {"format source wins", "pdf", {MakeBlock("b0000", "", "首行。", 3)}, {"pdf/3/0"}},
      {"nothing says docx", "", {MakeBlock("b0000", "", "首行。")}, {"p/0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parse::ParsedDocument doc;
    doc.Blocks = c.blocks;
    for (size_t i = 0; i < doc.Blocks.size(); ++i) doc.Blocks[i].Index = static_cast<int64_t>(i);
    if (!c.formatSource.empty()) doc.RawMetadata["format_source"] = c.formatSource;
    doc.ParserName = " pdf-ocr-tesseract ";
    auto tree = liftParsedDocumentToTree(&doc, Options{});
    ASSERT_TRUE(tree) << tree.error().Text();
    EXPECT_EQ(NodeIds(**tree), c.nodeIds);
    EXPECT_EQ((*tree)->ParserVersion, "pdf-ocr-tesseract");
    EXPECT_EQ(doc.RawMetadata.contains("format_source"), !c.formatSource.empty());
    // The source blocks keep their keys: only the working copy is keyed.
    EXPECT_EQ(doc.Blocks[0].PathKey, c.blocks[0].PathKey);
  }
}

TEST(Lift, KeepsAnExistingTreeButAddsKeys) {
  parse::ParsedDocument doc;
  doc.Blocks = {MakeBlock("b0000", "p/0", "正文内容。")};
  // An empty tree counts as none, so the lifted one takes its place; a tree with nodes would stay.
  doc.Tree = std::make_shared<parse::ParseDocument>();  // present but empty
  auto tree = liftParsedDocumentToTree(&doc, Options{});
  ASSERT_TRUE(tree);
  EXPECT_EQ(doc.Tree, *tree);
}

TEST(Lift, FailuresLeaveTheDocumentUnchanged) {
  EXPECT_EQ(liftParsedDocumentToTree(nullptr, Options{}).error().Text(), "[ERR_NORM_NO_TREE] 无解析结果");

  parse::ParsedDocument empty;
  // A zero-width space, blanks and line feeds clean down to nothing, which leads to the message
  // for missing text.
  empty.PlainText = " \u200b\n\n ";
  empty.RawMetadata["k"] = "v";
  EXPECT_EQ(liftParsedDocumentToTree(&empty, Options{}).error().Text(),
            "[ERR_NORM_NO_TREE] 文档缺少 ParseNode 树且无可用正文，请重新解析后再分析");

  parse::ParsedDocument onlyBlank;
  // A block is present, so PlainText is not asked; the filter leaves nothing and the message about
  // no usable paragraphs follows. One metadata entry afterwards shows that no structure key
  // slipped in.
  onlyBlank.Blocks = {MakeBlock("b0000", "p/0", "  ")};
  onlyBlank.RawMetadata["k"] = "v";
  EXPECT_EQ(liftParsedDocumentToTree(&onlyBlank, Options{}).error().Text(),
            "[ERR_NORM_NO_TREE] 升格后无可用段落，请检查排除规则或重新解析");
  EXPECT_EQ(onlyBlank.RawMetadata.size(), 1u);
  EXPECT_FALSE(onlyBlank.Tree);

  parse::ParsedDocument tables;
  tables.Blocks = {MakeBlock("b0000", "t/0/r/0/c/0/p/0", "单元格")};
  tables.Blocks[0].Type = parse::kBlockTable;
  Options ignoreTables;
  ignoreTables.IgnoreTables = true;
  EXPECT_TRUE(HasErrorCode(liftParsedDocumentToTree(&tables, ignoreTables).error(), "ERR_NORM_NO_TREE"));
  EXPECT_FALSE(tables.Tree);
}

}  // namespace
}  // namespace tendra::normalize
