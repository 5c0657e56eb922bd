/*
 * Checks the stored JSON form of the pass's diagnosis and the choice of structure leaves. The JSON
 * test fills one record in two stages, compares the exact text, reads it back, and then gives the
 * decoders input they must refuse. The leaf tests build small trees with the shared builders and
 * check which nodes yield text and which of those count as TOC lines. Each test builds its own
 * data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/base/json.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_records.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::Para;
using testing::Table;

TEST(StructureRecordsJson, KeysInOrderAndEmptyOnesLeftOut) {
  StructureDiag d;
  d.PassVersion = "sp06";
  d.Capability = "linear";
  // The four counts appear although they are zero, because their fields are not marked OmitEmpty;
  // a reader can rely on these keys being there.
  EXPECT_EQ(DumpJson(ToJson(d)),
            R"({"passVersion":"sp06","capability":"linear","outlineCount":0,"tocRegionCount":0,)"
            R"("tableCount":0,"hardBreakCount":0})");

  d.AlignN = 1;
  d.AlignRate = 0.5;
  d.Alignments.push_back({"p/0", "p/3", "总则", 0, 1.2, "page_text"});
  d.Decisions.push_back({"p/3", "heading", "yes", "toc_align_page_text", 2, "总则"});
  // Level 0 and the empty preview vanish from this decision, while the alignment above keeps its
  // level 0: the two records mark their fields differently.
  d.Decisions.push_back({"t/0", "table", "yes", "node_table", 0, ""});
  d.Warnings.push_back("toc_align:1/2");
  EXPECT_EQ(DumpJson(ToJson(d)),
            R"({"passVersion":"sp06","capability":"linear","outlineCount":0,"tocRegionCount":0,)"
            R"("tableCount":0,"hardBreakCount":0,"tocAlignCount":1,"tocAlignRate":0.5,)"
            R"("tocHeadingAlignments":[{"tocNodeId":"p/0","headingNodeId":"p/3","title":"总则",)"
            R"("level":0,"score":1.2,"method":"page_text"}],)"
            R"("decisions":[{"parseNodeId":"p/3","kind":"heading","state":"yes","reason":"toc_align_page_text",)"
            R"("level":2,"textPreview":"总则"},{"parseNodeId":"t/0","kind":"table","state":"yes",)"
            R"("reason":"node_table"}],"warnings":["toc_align:1/2"]})");

  auto back = StructureDiagFromJson(ToJson(d));
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->Decisions.size(), 2u);
  EXPECT_EQ(back->Alignments[0].Method, "page_text");
  EXPECT_DOUBLE_EQ(back->AlignRate, 0.5);

  auto bad = ParseJson(R"({"passVersion":"sp06","decisions":{"x":1}})");
  ASSERT_TRUE(bad.has_value());
  EXPECT_FALSE(StructureDiagFromJson(*bad).has_value());
  EXPECT_FALSE(StructureDiagFromJson(Json::array()).has_value());
  EXPECT_FALSE(TOCHeadingAlignFromJson(Json("x")).has_value());

  // A damaged stored diagnosis is an error, never a truncated or overflowed number.
  const char* damaged[] = {
      R"({"outlineCount":1.5})",
      R"({"tableCount":1e300})",
      R"({"hardBreakCount":18446744073709551615})",
      R"({"tocAlignRate":"0.5"})",
      R"({"passVersion":6})",
      R"({"tocHeadingAlignments":{}})",
      R"({"tocHeadingAlignments":[{"level":2.5}]})",
      R"({"tocHeadingAlignments":[{"score":"1"}]})",
      R"({"decisions":[{"level":-1e300}]})",
      R"({"decisions":[3]})",
      R"({"warnings":[1]})",
  };
  for (const char* text : damaged) {
    auto j = ParseJson(text);
    // The text has to parse first, so that the refusal below comes from a field's type or range
    // and not from JSON syntax.
    ASSERT_TRUE(j.has_value()) << text;
    EXPECT_FALSE(StructureDiagFromJson(*j).has_value()) << text;
  }
  // Null reads as a missing value, a null list element still yields one default record, and 2.0
  // passes as an integer because it has no fraction, unlike 1.5 above.
  auto withNulls = ParseJson(R"({"passVersion":null,"decisions":[null],"warnings":null,"outlineCount":2.0})");
  ASSERT_TRUE(withNulls.has_value());
  auto read = StructureDiagFromJson(*withNulls);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->Decisions.size(), 1u);
  EXPECT_EQ(read->OutlineN, 2);
}

TEST(StructureLeaves, TablesAndTheirCellsAreNeverLeaves) {
  auto cellText = Para("t/0/r/0/c/0/p/0", "单元格");
  auto nested = Table("t/0/r/0/c/0/t/0", {{{Para("t/0/r/0/c/0/t/0/r/0/c/0/p/0", "嵌套")}}});
  auto table = Table("t/0", {{{cellText, nested}}});
  // Neither the table's own text nor its direct child may show up among the leaves.
  table->Text = "表格自身文本";
  table->Children.push_back(Para("t/0/child", "表格子节点"));
  // Trimming leaves nothing of this text, so the node itself is no leaf, yet its child must still
  // be visited.
  auto blank = Para("p/1", " \u3000 ");
  blank->Children.push_back(Para("p/1/c", "子段"));
  auto runes = Para("p/2", "");
  runes->OriginRunes = U"  码点文本 ";
  ParseDocument tree;
  tree.Nodes = {Para("p/0", " 前段 "), nullptr, table, blank, runes, Para("p/3", "后段")};

  auto leaves = flattenStructureLeaves(tree);
  ASSERT_EQ(leaves.size(), 4u);
  EXPECT_EQ(leaves[0].text, "前段");
  EXPECT_EQ(leaves[1].n->ParseNodeID, "p/1/c");
  EXPECT_EQ(leaves[2].text, "码点文本");
  EXPECT_EQ(leaves[3].text, "后段");
}

// Only p/1 counts: p/0 is the catalog title even with a space inside it, p/2 is labelled "no", and
// the cell paragraph is no leaf.
TEST(StructureLeaves, CountTocYesLeavesLeavesOutCatalogTitles) {
  auto title = Para("p/0", "目 录");
  title->TOCState = "yes";
  auto line = Para("p/1", "总则........3");
  line->TOCState = "yes";
  auto other = Para("p/2", "总则");
  other->TOCState = "no";
  auto cell = Para("t/0/r/0/c/0/p/0", "表内........3");
  cell->TOCState = "yes";
  ParseDocument tree;
  tree.Nodes = {title, line, other, Table("t/0", {{{cell}}})};
  EXPECT_EQ(countTOCYesLeaves(tree), 1);
}

}  // namespace
}  // namespace tendra::parse
