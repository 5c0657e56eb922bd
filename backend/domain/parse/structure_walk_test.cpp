/*
 * Runs the labelling walk over small hand-built trees and checks the labels on the nodes as well
 * as the decisions, warnings and counts it gathers. Walk starts labelWalk on each top-level node
 * with one shared accumulator, and Reasons reduces the decisions to a list that can be compared
 * whole. The nodes are changed in place, so the tests read the results through the pointers they
 * kept. The last test calls the numbered-heading check directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::Para;
using testing::PdfLine;
using testing::Table;
using testing::TocPara;
using testing::WithOutline;

// Every node adds to the same accumulator, so the expected decisions and warnings follow the order
// of the list passed in.
StructureAccumulators Walk(const std::vector<ParseNodePtr>& nodes, const std::string& format) {
  StructureAccumulators acc;
  for (const auto& n : nodes) labelWalk(n.get(), format, acc);
  return acc;
}

// Comparing the full list also proves that no further decision was recorded.
std::vector<std::string> Reasons(const StructureAccumulators& acc) {
  std::vector<std::string> out;
  for (const auto& d : acc.decisions) out.push_back(d.Reason);
  return out;
}

// Covers both ways a table can lack rows: no table data at all, and table data with an empty row
// list.
TEST(LabelWalk, TableWithoutRowsIsDemotedAndLabelledAsParagraph) {
  auto noData = Para("t/0", "第一章 总则");
  noData->NodeType = kNodeTable;
  noData->Style.OutlineLvl = 0;
  auto noRows = Table("t/1", {});
  noRows->Text = "  ";
  auto acc = Walk({noData, noRows}, "docx");

  EXPECT_EQ(noData->NodeType, "heading");  // demoted, then its outline level made it a heading
  EXPECT_EQ(noData->Table, nullptr);
  EXPECT_EQ(noData->TableState, "no");
  EXPECT_EQ(noData->HeadingState, "yes");
  EXPECT_EQ(noRows->NodeType, "paragraph");
  EXPECT_EQ(noRows->Table, nullptr);
  EXPECT_EQ(acc.tableCount, 0);
  ASSERT_GE(acc.decisions.size(), 1u);
  // Demotion comes first because it runs before the text labelling, which then adds the heading
  // decisions for the same node.
  EXPECT_EQ(acc.decisions[0].Reason, "weak_table_demoted");
  EXPECT_EQ(acc.decisions[0].State, "no");
  EXPECT_EQ(acc.decisions[0].TextPreview, "第一章 总则");
  EXPECT_EQ(acc.warnings, (std::vector<std::string>{"weak_table_demoted:t/0", "weak_table_demoted:t/1"}));
}

// The outline level and the TOC style would each win a "yes" outside a table; in a cell both give
// "no" and leave no decision, so only the table's own two remain.
TEST(LabelWalk, DocxTableCellsGetNoLabelsWhateverTheirStyle) {
  auto styled = WithOutline(Para("t/0/r/0/c/0/p/0", "第一章 总则"), 0);
  auto toc = TocPara("t/0/r/0/c/1/p/0", "第一章 总则........3");
  auto continued = Para("t/0/r/1/c/0/p/0", "合并续行");
  auto table = Table("t/0", {{{styled}, {toc}}, {{continued}, {Para("t/0/r/1/c/1/p/0", "值")}}});
  table->Table->Rows[1][0].IsVMergeContinue = true;
  auto acc = Walk({table}, "docx");

  EXPECT_EQ(table->TableState, "yes");
  EXPECT_EQ(table->HardBreak, "yes");
  EXPECT_EQ(acc.tableCount, 1);
  EXPECT_EQ(acc.hardBreakCount, 1);
  EXPECT_EQ(Reasons(acc), (std::vector<std::string>{"node_table", "table_boundary"}));
  for (const auto* n : {styled.get(), toc.get()}) {
    EXPECT_EQ(n->TOCState, "no");
    EXPECT_EQ(n->HeadingState, "no");
    EXPECT_EQ(n->TableState, "no");
  }
  // Empty, not "no": the walk never reaches the content of a continued merge cell.
  EXPECT_TRUE(continued->TOCState.empty());
  EXPECT_TRUE(continued->HeadingState.empty());
  EXPECT_TRUE(continued->TableState.empty());
}

// An "unknown" table sets no hard break and is not counted. Its large bold cell line still becomes
// a heading, and the last two reasons come from that line.
TEST(LabelWalk, PdfTableIsUnknownAndItsCellsFollowPdfRules) {
  auto cell = PdfLine("pdf/1/1", "第一章 总则", 16, 72, true);
  auto table = Table("pdf/1/0", {{{cell}}});
  auto acc = Walk({table}, "pdf");
  EXPECT_EQ(table->TableState, "unknown");
  EXPECT_TRUE(table->HardBreak.empty());
  EXPECT_EQ(acc.tableCount, 0);
  EXPECT_EQ(acc.warnings, (std::vector<std::string>{"pdf_table_unknown:pdf/1/0"}));
  EXPECT_EQ(cell->HeadingState, "yes");
  EXPECT_EQ(Reasons(acc), (std::vector<std::string>{"pdf_table_not_authoritative", "pdf_high_conf", "heading_yes"}));
}

TEST(LabelWalk, HeadingLevelsFromStyleEvidence) {
  auto outline0 = WithOutline(Para("p/0", "总则"), 0);
  auto level3 = WithOutline(Para("p/1", "细则"), 0);
  // The outline alone would give level 1; the explicit level 3 has to win.
  level3->HeadingLevel = 3;
  auto typedNoLevel = Para("p/2", "说明");
  typedNoLevel->NodeType = kNodeHeading;
  auto plain = Para("p/3", "正文内容");
  auto acc = Walk({outline0, level3, typedNoLevel, plain}, "docx");

  EXPECT_EQ(outline0->HeadingLevel, 1);
  EXPECT_EQ(outline0->HeadingState, "yes");
  EXPECT_EQ(outline0->NodeType, "heading");
  EXPECT_EQ(outline0->HeadingConfidence, "high");
  EXPECT_EQ(level3->HeadingLevel, 3);
  EXPECT_EQ(typedNoLevel->HeadingState, "unknown");
  EXPECT_EQ(typedNoLevel->HeadingConfidence, "low");
  EXPECT_EQ(typedNoLevel->HeadingLevel, 0);
  EXPECT_EQ(typedNoLevel->NodeType, "heading");
  EXPECT_EQ(plain->HeadingState, "no");
  EXPECT_EQ(plain->TableState, "no");
  // One break for each of the two confirmed headings; the typed node without a level adds none.
  EXPECT_EQ(acc.hardBreakCount, 2);
  EXPECT_EQ(Reasons(acc), (std::vector<std::string>{"style_or_outline", "heading_yes", "style_or_outline",
                                                     "heading_yes", "heading_type_no_level"}));
  // Index 2 is the heading decision of p/1, as p/0 left two decisions before it.
  EXPECT_EQ(acc.decisions[2].Level, 3);
}

TEST(LabelWalk, NumberedLineHeuristicOnlyForDocx) {
  struct Case {
    std::string format;
    std::string state;
  };
  // The format is compared exactly, so upper-case "DOCX" does not turn the wording check on.
  for (const Case& c : {Case{"docx", "unknown"}, Case{"doc", "no"}, Case{"image", "no"}, Case{"DOCX", "no"}}) {
    auto n = Para("p/0", "第一章 总则");
    auto acc = Walk({n}, c.format);
    EXPECT_EQ(n->HeadingState, c.state) << c.format;
    if (c.state == "unknown") {
      EXPECT_EQ(n->HeadingConfidence, "low");
      EXPECT_EQ(Reasons(acc), (std::vector<std::string>{"text_heuristic"}));
    }
  }
}

TEST(LabelWalk, TocFlagWinsOverHeadingStyle) {
  auto toc = WithOutline(TocPara("p/0", "第一章 总则........3"), 0);
  // Level and outline both speak for a heading here, yet the TOC mark is tested first and the
  // level is reset to 0.
  toc->HeadingLevel = 2;
  auto acc = Walk({toc}, "docx");
  EXPECT_EQ(toc->TOCState, "yes");
  EXPECT_EQ(toc->NodeType, "toc");
  EXPECT_EQ(toc->HeadingState, "no");
  EXPECT_EQ(toc->HeadingLevel, 0);
  // A TOC line also gets a hard break, but unlike a heading it records no separate decision for
  // it.
  EXPECT_EQ(Reasons(acc), (std::vector<std::string>{"style_or_flag"}));
  EXPECT_EQ(acc.decisions[0].TextPreview, "第一章 总则........3");
}

// The blank parent gets "no" without a decision and does not stop the walk, so the single decision
// belongs to the child, whose text comes from its trimmed OriginRunes.
TEST(LabelWalk, ChildrenAndOriginRunes) {
  auto parent = Para("p/0", "  ");
  auto child = Para("p/0/c", "");
  child->OriginRunes = U"  附录A 资质文件 ";
  parent->Children.push_back(child);
  auto acc = Walk({parent}, "docx");
  EXPECT_EQ(parent->HeadingState, "no");
  EXPECT_EQ(child->HeadingState, "unknown");
  ASSERT_EQ(acc.decisions.size(), 1u);
  EXPECT_EQ(acc.decisions[0].TextPreview, "附录A 资质文件");
}

TEST(NumberedHeading, Prefixes) {
  struct Case {
    std::string text;
    bool want;
  };
  // "一、" is two runes and 39 more make 41, one over the limit; the prefix itself matches, so
  // length alone must refuse it.
  std::string long41 = "一、";
  for (int i = 0; i < 39; ++i) long41 += "字";
  const Case cases[] = {
      {"第三章 技术", true},  {"一、总则", true},   {"十、其他", true},   {"1.2 范围", true},
      {"5.质量", true},       {"6.质量", false},    {"10.质量", false},   {"（一）资格", true},
      {"(一)资格", true},     {"附录B", true},      {"  一、总则  ", true}, {long41, false},
      {"", false},            {"十一、其他", false}, {"甲、乙", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeNumberedHeading(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tendra::parse
