/*
 * Checks how PDF lines are classed and labelled as headings or TOC entries. A table of cases
 * drives classifyPDFHeading on both sides of its length, size and position limits, and separate
 * tests cover the indent fallback and the candidate test. The label tests run the annotators on
 * hand-built nodes and compare the node fields with the decisions and break count gathered in one
 * accumulator. Since that accumulator is shared by the nodes of a test, the expected counts and
 * record positions depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::PdfLine;

// When s is a single character, n is also the rune count, which lets the cases hit a length limit
// exactly. Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One line and its expected class. pt and x are the geometry given to PdfLine; level 0 with an
// empty confidence means no heading.
struct HeadingCase {
  const char* name;
  std::string text;
  double pt;
  double x;
  bool bold;
  int64_t level;
  std::string confidence;
};

TEST(PdfHeadingClass, SizePositionBoldAndWording) {
  // Limits come in pairs: 第, 46 fillers and 章 make 48 runes and pass, while one filler more makes
  // 49 and fails. Wording cases use 9pt at x 300, where geometry cannot help, so the wording alone
  // must carry them.
  const HeadingCase cases[] = {
      {"chapter any geometry", "第一章 总则", 9, 300, false, 1, "high"},
      {"chapter of 48 runes", "第" + Repeat("字", 46) + "章", 9, 300, false, 1, "high"},
      {"chapter of 49 runes", "第" + Repeat("字", 47) + "章", 9, 300, false, 0, ""},
      {"part form", "第三部分 技术方案", 9, 300, false, 1, "high"},
      {"appendix of 40 runes", "附录" + Repeat("字", 38), 9, 300, false, 1, "high"},
      {"appendix of 41 runes", "附录" + Repeat("字", 39), 9, 300, false, 0, ""},
      {"numbered 12pt regular x72", "一、投标须知", 12, 72, false, 2, "high"},
      {"numbered 10.5pt", "一、投标须知", 10.5, 72, false, 2, "medium"},
      {"numbered with four", "四、商务条款", 12, 72, false, 2, "high"},
      {"numbered with digit and point", "3.技术要求", 10.5, 72, false, 2, "medium"},
      {"numbered with full-width digit", "３．技术要求", 10.5, 72, false, 2, "medium"},
      {"numbered with hundred", "百、条款", 10.5, 72, false, 2, "medium"},
      {"other rune before separator", "甲、商务条款", 10.5, 72, false, 0, ""},
      {"numbered of 40 runes", "1、" + Repeat("字", 38), 12, 72, false, 2, "high"},
      {"numbered of 41 runes is plain text", "1、" + Repeat("字", 39), 12, 72, false, 0, ""},
      {"bold x200 12pt", Repeat("字", 20), 12, 200, true, 1, "high"},
      {"regular x200 12pt", Repeat("字", 20), 12, 200, false, 0, ""},
      {"regular x80 12pt", Repeat("字", 20), 12, 80, false, 1, "high"},
      {"regular x100 12pt", Repeat("字", 20), 12, 100, false, 0, ""},
      {"regular x100 13pt", Repeat("字", 20), 13, 100, false, 1, "high"},
      {"geometry only 32 runes", Repeat("字", 32), 14, 72, true, 1, "high"},
      {"geometry only 33 runes", Repeat("字", 33), 14, 72, true, 0, ""},
      {"sentence mark", "第一章 总则。", 14, 72, true, 0, ""},
      {"semicolon", "一、总则；", 14, 72, true, 0, ""},
      {"our side 25 runes", "我方" + Repeat("字", 23), 14, 72, true, 0, ""},
      {"our side 24 runes", "我方" + Repeat("字", 22), 14, 72, true, 1, "high"},
      {"11.5pt passes the size test", Repeat("字", 10), 11.5, 72, false, 1, "high"},
      {"11pt fails the size test", Repeat("字", 10), 11, 72, true, 0, ""},
      {"no size", Repeat("字", 10), 0, 72, true, 0, ""},
      {"empty", "   ", 14, 72, true, 0, ""},
  };
  for (const auto& c : cases) {
    // The wording is read from the text argument and the geometry from the node's style, so both
    // must come from the same case.
    auto n = PdfLine("pdf/1/0", c.text, c.pt, c.x, c.bold);
    auto [level, confidence] = classifyPDFHeading(*n, c.text);
    // The case name is printed on failure, since all cases share these two lines; EXPECT lets the
    // remaining cases run.
    EXPECT_EQ(level, c.level) << c.name;
    EXPECT_EQ(confidence, c.confidence) << c.name;
  }
}

// With x at 0 the indent decides. At 12pt regular, 200 lies beyond 120 and fails, while 80 is
// within 90 and passes.
TEST(PdfHeadingClass, PositionFallsBackToIndentWhenNoX) {
  auto n = PdfLine("pdf/1/0", "字字字字", 12, 0, false);
  n->Style.IndentLeft = 200;
  EXPECT_FALSE(pdfHeadingGeometryBoost(n.get(), 4));
  n->Style.IndentLeft = 80;
  EXPECT_TRUE(pdfHeadingGeometryBoost(n.get(), 4));
  EXPECT_FALSE(pdfHeadingGeometryBoost(nullptr, 4));
  // The node passes at 4 runes, so 0 and 41 fail only because they lie just outside the accepted
  // range of 1 to 40.
  EXPECT_FALSE(pdfHeadingGeometryBoost(n.get(), 0));
  EXPECT_FALSE(pdfHeadingGeometryBoost(n.get(), 41));
}

TEST(PdfLabels, TocReasonTellsFlagFromEvidence) {
  StructureAccumulators acc;
  auto flagged = PdfLine("pdf/1/0", "第一章 总则........12", 10, 72);
  // Its wording has the same form as the next line's, so the expected pdf_toc_flag shows that the
  // flag takes precedence.
  flagged->Style.TOCEntry = true;
  annotatePDFTOC(*flagged, flagged->Text, acc);
  auto strong = PdfLine("pdf/1/1", "第二章 商务........15", 10, 72);
  annotatePDFTOC(*strong, strong->Text, acc);
  auto plain = PdfLine("pdf/1/2", "本项目位于城区", 10, 72);
  annotatePDFTOC(*plain, plain->Text, acc);

  // Three lines give two records because a plain line leaves none. ASSERT stops the test before
  // the indexing below could run past the end.
  ASSERT_EQ(acc.decisions.size(), 2u);
  EXPECT_EQ(acc.decisions[0].Reason, "pdf_toc_flag");
  EXPECT_EQ(acc.decisions[1].Reason, "pdf_toc_strong");
  EXPECT_EQ(acc.decisions[1].TextPreview, "第二章 商务........15");
  EXPECT_EQ(acc.hardBreakCount, 2);
  for (const auto* n : {flagged.get(), strong.get()}) {
    EXPECT_EQ(n->TOCState, "yes");
    EXPECT_EQ(n->NodeType, "toc");
    EXPECT_TRUE(n->IsTOC);
    EXPECT_TRUE(n->Style.TOCEntry);
    EXPECT_EQ(n->HeadingState, "no");
    EXPECT_EQ(n->HardBreak, "yes");
  }
  EXPECT_EQ(plain->TOCState, "no");
}

TEST(PdfLabels, CatalogTitleIsTocAndNeverHeading) {
  StructureAccumulators acc;
  auto n = PdfLine("pdf/1/0", "目 录", 18, 72, true);
  // Labelling the TOC first makes annotatePDFHeading leave at its TOCState check; the second node
  // below skips this call and so reaches the title check instead.
  annotatePDFTOC(*n, n->Text, acc);
  EXPECT_EQ(n->TOCState, "yes");
  annotatePDFHeading(*n, n->Text, acc);
  EXPECT_EQ(n->HeadingState, "no");

  // Even when something else kept it from being a TOC line, the title is no heading.
  auto again = PdfLine("pdf/1/1", "目录", 18, 72, true);
  // Two bold runes at 18pt would be a high level 1 heading by geometry, so only the title check
  // can keep this one out.
  annotatePDFHeading(*again, again->Text, acc);
  EXPECT_EQ(again->HeadingState, "no");
  EXPECT_NE(again->NodeType, "heading");
}

TEST(PdfLabels, HighMediumAndNoneHeadings) {
  StructureAccumulators acc;
  auto high = PdfLine("pdf/1/0", "第一章 总则", 16, 72, true);
  annotatePDFHeading(*high, high->Text, acc);
  EXPECT_EQ(high->HeadingState, "yes");
  EXPECT_EQ(high->HeadingLevel, 1);
  EXPECT_EQ(high->HeadingConfidence, "high");
  EXPECT_EQ(high->NodeType, "heading");
  EXPECT_EQ(high->HardBreak, "yes");
  // One high heading writes two records, the heading and then its hard break.
  ASSERT_EQ(acc.decisions.size(), 2u);
  EXPECT_EQ(acc.decisions[0].Reason, "pdf_high_conf");
  EXPECT_EQ(acc.decisions[0].Level, 1);
  EXPECT_EQ(acc.decisions[1].Kind, "hard_break");
  EXPECT_EQ(acc.decisions[1].Reason, "heading_yes");

  // The reader typed it a heading; the rules only find a medium numbered form.
  auto medium = PdfLine("pdf/1/1", "一、投标须知", 10.5, 72, false);
  // Type and level are set by hand to show that a medium result takes both back.
  medium->NodeType = kNodeHeading;
  medium->HeadingLevel = 2;
  annotatePDFHeading(*medium, medium->Text, acc);
  EXPECT_EQ(medium->HeadingState, "unknown");
  EXPECT_EQ(medium->HeadingLevel, 0);
  EXPECT_EQ(medium->HeadingConfidence, "medium");
  EXPECT_EQ(medium->NodeType, "paragraph");
  EXPECT_EQ(acc.decisions.back().Reason, "pdf_medium_conf");

  // At 10pt the line is under the 11.5pt minimum and has no heading wording, so the class is none.
  // The same text is used for both nodes; only their types differ.
  auto none = PdfLine("pdf/1/2", "本项目位于城区东侧，交通便利", 10, 72);
  none->NodeType = kNodeHeading;
  none->HeadingLevel = 3;
  auto listNode = PdfLine("pdf/1/3", "本项目位于城区东侧，交通便利", 10, 72);
  listNode->NodeType = kNodeList;
  listNode->HeadingLevel = 3;
  annotatePDFHeading(*none, none->Text, acc);
  annotatePDFHeading(*listNode, listNode->Text, acc);
  EXPECT_EQ(none->HeadingState, "no");
  EXPECT_EQ(none->NodeType, "paragraph");
  EXPECT_EQ(none->HeadingLevel, 0);
  // The level is cleared only along with a heading type, so the list node keeps 3.
  EXPECT_EQ(listNode->HeadingLevel, 3);
  // Only the high heading forced a break; the medium and none results add nothing to the count.
  EXPECT_EQ(acc.hardBreakCount, 1);
}

TEST(PdfLabels, HeadingCandidates) {
  // Fails both wording and geometry, so the confidence set below is the sole reason the second
  // check passes.
  auto body = PdfLine("pdf/1/0", "本项目位于城区东侧交通便利", 10, 200);
  EXPECT_FALSE(isPDFHeadingCandidate(body.get(), body->Text));
  body->HeadingConfidence = "medium";
  EXPECT_TRUE(isPDFHeadingCandidate(body.get(), body->Text));
  auto medium = PdfLine("pdf/1/1", "一、总则", 10, 200);
  EXPECT_TRUE(isPDFHeadingCandidate(medium.get(), medium->Text));
  auto big = PdfLine("pdf/1/2", "商务部分", 14, 72);
  EXPECT_TRUE(isPDFHeadingCandidate(big.get(), big->Text));
  // 9pt at x 300 fails the geometry, which leaves the heading type as the only ground.
  auto typed = PdfLine("pdf/1/3", "商务部分", 9, 300);
  typed->NodeType = kNodeHeading;
  EXPECT_TRUE(isPDFHeadingCandidate(typed.get(), typed->Text));
  // The null check comes before the text is read, so even chapter wording gives false.
  EXPECT_FALSE(isPDFHeadingCandidate(nullptr, "第一章"));
}

}  // namespace
}  // namespace tendra::parse
