/*
 * Exercises the structured rebuild on small hand-built parse trees and on paragraph lists that
 * share their keys. Most tests start from one fixture pair, a tree with a TOC line, a 1x2 table
 * and a body paragraph, plus the four matching paragraphs, and then remove, prefill or damage one
 * piece. The keys in both halves of the pair must stay identical, because grids reach their
 * paragraphs through them. The remaining tests cover the inner steps alone: nested tables, the
 * choice of the first cell key, and the tree queries on null or incomplete nodes.
 */
#include "backend/domain/normalize/structured_rebuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/domain/parse/structure_test_util.h"

namespace tendra::normalize {
namespace {

using parse::testing::Para;
using parse::testing::Table;

// Compared with the whole error text, so a change of wording has to be made here as well.
constexpr const char* kRebuildError =
    "[ERR_STRUCTURE_REBUILD] 规范化缓存缺表/目录结构且无 ParseNode 树，请重新解析后分析";

// The row and column are not set as fields; only the key tells which cell the paragraph belongs
// to.
Paragraph TablePara(int index, std::string key, int ord) {
  Paragraph p;
  p.Index = index;
  p.PathKey = key;
  p.ParseNodeID = key;
  p.BlockType = "table";
  p.TableOrd = ord;
  p.Text = "格" + std::to_string(index);
  return p;
}

// A TOC line gets both signals, the hint flag and the "toc" block type. The "catalog" case below
// sets the block type alone.
Paragraph TextPara(int index, std::string key, bool tocHint = false) {
  Paragraph p;
  p.Index = index;
  p.PathKey = key;
  p.ParseNodeID = key;
  p.BlockType = tocHint ? "toc" : "paragraph";
  p.TocHint = tocHint;
  p.Text = "段" + std::to_string(index);
  return p;
}

// The grid has an ordinal but no rows, which is enough to count as present when the need for a
// rebuild is tested.
std::shared_ptr<TableGridSnapshot> GridOf(int ord) {
  auto g = std::make_shared<TableGridSnapshot>();
  g->TableOrd = ord;
  return g;
}

// Zero entries gives a block that exists but is empty, which is a different state from a null
// block: TOC lines with only such blocks still need a rebuild.
std::shared_ptr<TocBlockSnapshot> TocBlockWith(int entries) {
  auto b = std::make_shared<TocBlockSnapshot>();
  b->Entries.resize(entries);
  return b;
}

// A tree with one 1x2 table (ordinal 0) between a TOC line and a paragraph.
parse::ParseDocumentPtr TableTree(std::string capability) {
  auto table = Table("t/0", {{{Para("t/0/r/0/c/0/p/0", "甲")}, {Para("t/0/r/0/c/1/p/0", "乙")}}});
  auto toc = Para("p/0", "第一章........1");
  toc->IsTOC = true;
  auto tree = std::make_shared<parse::ParseDocument>();
  tree->Nodes = {toc, table, Para("p/2", "正文")};
  tree->StructureCapability = std::move(capability);
  tree->RebuildNodeMap();
  return tree;
}

// Index equals the list position here; a test that erases a paragraph makes the two differ.
std::vector<Paragraph> TableTreeParagraphs() {
  return {TextPara(0, "p/0", true), TablePara(1, "t/0/r/0/c/0/p/0", 0), TablePara(2, "t/0/r/0/c/1/p/0", 0),
          TextPara(3, "p/2")};
}

TEST(StructuredRebuild, NeedsStructuredRebuild) {
  struct Case {
    const char* name;
    std::vector<Paragraph> paras;
    bool want;
  };
  // Grids count by ordinal, not by holder: in the second case the grid of ordinal 0 sits on a text
  // paragraph, and the table paragraph without one still needs no rebuild.
  auto gridOn = [](Paragraph p, int ord) {
    p.TableGrid = GridOf(ord);
    return p;
  };
  auto tocOn = [](Paragraph p, int entries) {
    p.TocBlock = TocBlockWith(entries);
    return p;
  };
  // Ordinal 0 has its grid in this case, so the expected true can come only from ordinal 1, whose
  // block type has blanks and mixed case.
  auto upperTable = TablePara(2, "t/1/r/0/c/0/p/0", 1);
  upperTable.BlockType = " Table ";
  auto catalog = TextPara(1, "p/1");
  catalog.BlockType = "catalog";
  const std::vector<Case> cases = {
      {"empty list", {}, false},
      {"every table has a grid somewhere", {gridOn(TextPara(0, "p/0"), 0), TablePara(1, "a", 0)}, false},
      {"a table ordinal without grid", {gridOn(TablePara(0, "a", 0), 0), upperTable}, true},
      {"toc lines with a filled block", {TextPara(0, "p/0", true), tocOn(TextPara(1, "p/1"), 1)}, false},
      {"toc lines with only empty blocks", {tocOn(TextPara(0, "p/0", true), 0)}, true},
      {"catalog block type is a toc line", {TextPara(0, "p/0"), catalog}, true},
      {"plain paragraphs", {TextPara(0, "p/0"), TextPara(1, "p/1")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NeedsStructuredRebuild(c.paras), c.want) << c.name;
}

TEST(StructuredRebuild, FullCapabilityRebuildsGridsAndTocBlocks) {
  auto tree = TableTree("full");
  auto paras = TableTreeParagraphs();
  ASSERT_TRUE(NeedsStructuredRebuild(paras));
  EXPECT_TRUE(EnsureStructuredReadingFromTree(paras, tree.get()));
  ASSERT_TRUE(paras[1].TableGrid);
  // A table has one holder, the paragraph of its first cell; the second cell's paragraph is
  // reached through ParaIndex in the grid.
  EXPECT_FALSE(paras[2].TableGrid);
  const auto& cells = paras[1].TableGrid->Rows.at(0);
  EXPECT_EQ(cells.at(0).ParaIndex, 1);
  EXPECT_EQ(cells.at(1).ParaIndex, 2);
  ASSERT_TRUE(paras[0].TocBlock);
  EXPECT_EQ(paras[0].TocBlock->Entries.size(), 1u);
  EXPECT_FALSE(NeedsStructuredRebuild(paras));
  // Once complete, a second run attaches nothing.
  EXPECT_FALSE(EnsureStructuredReadingFromTree(paras, tree.get()));
}

// The blanks around the capability must be ignored. The result is true because of the TOC block
// alone.
TEST(StructuredRebuild, OutlineTocCapabilityNeverCarriesGrids) {
  auto tree = TableTree(" outline_toc ");
  auto paras = TableTreeParagraphs();
  // Ordinal 9 does not exist in the tree, so the strip has to go through the paragraphs rather
  // than the tree's tables.
  paras[2].TableGrid = GridOf(9);  // a stale grid of another build
  EXPECT_TRUE(EnsureStructuredReadingFromTree(paras, tree.get()));
  for (const auto& p : paras) EXPECT_FALSE(p.TableGrid) << p.Index;
  ASSERT_TRUE(paras[0].TocBlock);
}

// The result reports attachments only: it is false although the strip removes the empty TOC block.
TEST(StructuredRebuild, LinearCapabilityStripsBoth) {
  auto tree = TableTree("linear");
  auto paras = TableTreeParagraphs();
  paras[0].TocBlock = TocBlockWith(0);
  EXPECT_FALSE(EnsureStructuredReadingFromTree(paras, tree.get()));
  for (const auto& p : paras) {
    EXPECT_FALSE(p.TableGrid);
    EXPECT_FALSE(p.TocBlock);
  }
  // Case matters: "Full" is not "full".
  auto paras2 = TableTreeParagraphs();
  paras2[1].TableGrid = GridOf(0);
  tree->StructureCapability = "Full";
  ApplyCapabilityStripFromTree(paras2, tree.get());
  EXPECT_FALSE(paras2[1].TableGrid);
}

TEST(StructuredRebuild, ExistingGridIsKeptAndHolderFallsBack) {
  auto tree = TableTree("");
  auto paras = TableTreeParagraphs();
  // The first cell's paragraph was dropped: the grid goes to the first table
  // paragraph of that ordinal.
  paras.erase(paras.begin() + 1);
  EXPECT_TRUE(attachTableGridsFromTree(paras, *tree));
  ASSERT_TRUE(paras[1].TableGrid);
  EXPECT_EQ(paras[1].Index, 2);

  // The column count 42 marks this grid, since one rebuilt from the 1x2 table would not carry it.
  auto mine = GridOf(0);
  mine->ColCount = 42;
  paras[1].TableGrid = mine;
  EXPECT_FALSE(attachTableGridsFromTree(paras, *tree));
  EXPECT_EQ(paras[1].TableGrid->ColCount, 42);
}

TEST(StructuredRebuild, NestedTablesGetTheirOwnGrid) {
  auto inner = Table("t/1", {{{Para("t/1/r/0/c/0/p/0", "内")}}});
  inner->Table->TableOrd = 1;
  auto outer = Table("t/0", {{{Para("t/0/r/0/c/0/p/0", "外"), inner}}});
  // A table node's own Children are not visited.
  auto hidden = Table("t/2", {{{Para("t/2/r/0/c/0/p/0", "藏")}}});
  hidden->Table->TableOrd = 2;
  outer->Children.push_back(hidden);
  parse::ParseDocument tree;
  tree.Nodes = {outer};
  std::vector<Paragraph> paras = {TablePara(0, "t/0/r/0/c/0/p/0", 0), TablePara(1, "t/1/r/0/c/0/p/0", 1),
                                  TablePara(2, "t/2/r/0/c/0/p/0", 2)};
  EXPECT_TRUE(attachTableGridsFromTree(paras, tree));
  ASSERT_TRUE(paras[0].TableGrid);
  ASSERT_TRUE(paras[1].TableGrid);
  EXPECT_EQ(paras[1].TableGrid->TableOrd, 1);
  // This paragraph has a matching key and ordinal, so the grid is absent only because the walk
  // does not reach the hidden table.
  EXPECT_FALSE(paras[2].TableGrid);
  EXPECT_TRUE(treeHasTable(&tree));
}

// Walks down the fallbacks for the key: the paragraph's own ID is empty, so the cell's ID is used;
// without that, a key is composed from ordinal 3, row 0 and cell 0; once that cell continues a
// merge, the next cell's paragraph "x" is taken.
TEST(StructuredRebuild, FirstTableCellPathKey) {
  auto t = Table("t/3", {{{Para("", "无编号")}, {Para("x", "乙")}}, {{Para("y", "丙")}}});
  t->Table->TableOrd = 3;
  EXPECT_EQ(firstTableCellPathKey(*t->Table), "t/3/r/0/c/0");
  t->Table->Rows[0][0].ParseNodeID = "";
  EXPECT_EQ(firstTableCellPathKey(*t->Table), "t/3/r/0/c/0/p/0");
  t->Table->Rows[0][0].IsVMergeContinue = true;
  EXPECT_EQ(firstTableCellPathKey(*t->Table), "x");
  for (auto& row : t->Table->Rows) {
    for (auto& cell : row) cell.IsVMergeContinue = true;
  }
  EXPECT_EQ(firstTableCellPathKey(*t->Table), "");
}

TEST(StructuredRebuild, CachedDocumentWithoutTreeFails) {
  auto paras = TableTreeParagraphs();
  const auto before = paras;
  auto noTree = EnsureCachedStructuredReading(paras, nullptr);
  ASSERT_FALSE(noTree);
  EXPECT_EQ(noTree.error().Text(), kRebuildError);

  // TOC infos alone do not make a tree usable, so this must fail exactly like a null tree.
  parse::ParseDocument empty;  // TOC infos but no nodes
  empty.TOCInfos.push_back(parse::TOCInfo{"p/0", "p/0", {{"p/0", "第一章", 1, ""}}});
  auto emptyTree = EnsureCachedStructuredReading(paras, &empty);
  ASSERT_FALSE(emptyTree);
  EXPECT_EQ(emptyTree.error().Text(), kRebuildError);
  for (size_t i = 0; i < paras.size(); ++i) {
    EXPECT_FALSE(paras[i].TableGrid);
    EXPECT_FALSE(paras[i].TocBlock);
  }
  EXPECT_EQ(paras.size(), before.size());
}

TEST(StructuredRebuild, CachedDocumentRebuildsOrBackfills) {
  auto tree = TableTree("full");
  auto paras = TableTreeParagraphs();
  auto rebuilt = EnsureCachedStructuredReading(paras, tree.get());
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(*rebuilt);

  // Complete but with stale cell indexes, and no tree at hand: back-fill only.
  paras[1].TableGrid = std::make_shared<TableGridSnapshot>(*paras[1].TableGrid);
  // No paragraph has Index 77. The back-fill must restore 2 from the paragraph list alone, and
  // still return false because nothing was attached.
  paras[1].TableGrid->Rows[0][1].ParaIndex = 77;
  auto again = EnsureCachedStructuredReading(paras, nullptr);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(paras[1].TableGrid->Rows[0][1].ParaIndex, 2);
}

TEST(StructuredRebuild, TreeTests) {
  EXPECT_FALSE(treeHasTable(nullptr));
  EXPECT_FALSE(treeHasTOC(nullptr));
  parse::ParseDocument tree;
  // The mark is on a child and only in its style, so the search must descend and accept TOCEntry
  // without IsTOC. The null node before the holder must be skipped.
  auto nested = Para("p/1", "条目");
  nested->Style.TOCEntry = true;
  auto holder = Para("p/0", "外层");
  holder->Children.push_back(nested);
  tree.Nodes = {nullptr, holder};
  EXPECT_TRUE(treeHasTOC(&tree));
  EXPECT_FALSE(treeHasTable(&tree));
  auto tableWithoutData = std::make_shared<parse::ParseNode>();
  tableWithoutData->NodeType = parse::kNodeTable;
  tree.Nodes.push_back(tableWithoutData);
  EXPECT_FALSE(treeHasTable(&tree));
}

}  // namespace
}  // namespace tendra::normalize
