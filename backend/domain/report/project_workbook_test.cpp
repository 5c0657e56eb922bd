/*
 * Checks the spreadsheet export of a comparison by writing a workbook into a temporary folder,
 * reading it back and comparing sheets, cells, styles, panes and filters with literal values.
 * Sheet names are compared as whole lists, so their order and the absence of optional sheets are
 * checked too. The helpers for percents, page hints and difference or sentence summaries are
 * called directly, with inputs placed on their rounding and cutting edges. Row and column letters
 * are written out, so a moved column makes these tests fail.
 */
#include "backend/domain/report/project_workbook.h"

#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/report/report_test_support.h"

namespace tendra::report {
namespace {

using testing::Runes;
using xlsx::testing::SheetData;
using xlsx::testing::WorkbookData;

// GoogleTest builds a new fixture for each test, so the default file name can be reused without
// one test reading another's workbook.
class ProjectWorkbookTest : public ::testing::Test {
 protected:
  WorkbookData Write(const std::vector<PairDetailExport>& details, const CompareResultExport& result,
                     const char* name = "report.xlsx") {
    return testing::ReadBack(WriteCompareExcelToFile(details, (dir_.Path() / name).string(), result));
  }
  fileio::TempDir dir_{"project-workbook"};
};

TEST_F(ProjectWorkbookTest, AnEmptyResultGivesTheTwoFixedSheets) {
  CompareResultExport result;
  // The counts are non-zero but the leading flag is false, and the sheet list below has no
  // exclusion sheet: the flag decides, not the counts.
  result.TenderExclusion = TenderExclusionStats{false, 3, 2, 1, 1};
  WorkbookData d = Write({}, result);
  EXPECT_EQ(d.SheetNames(), (std::vector<std::string>{"比对结果", "说明"}));
  const SheetData& s = d.sheets[0];
  EXPECT_EQ(s.LastRow(), 1);
  EXPECT_EQ(s.Value("A1"), "排名");
  EXPECT_EQ(s.Value("R1"), "结构说明B");
  // With only the header row no filter is set; five data rows give "A1:R6" in the next test.
  EXPECT_EQ(s.autoFilter, "");
  EXPECT_EQ(s.Find("A1")->style.fill, "1E3A5F");
  EXPECT_EQ(s.Find("A1")->style.bottomBorder, "thin");
  EXPECT_EQ(s.Find("A1")->style.borderColor, "2563EB");
  EXPECT_TRUE(s.Find("A1")->style.wrap);
  EXPECT_DOUBLE_EQ(s.rowHeights.at(1), 24);
  ASSERT_TRUE(s.pane);
  // The scrolling part starts at A2, which keeps the header row in view.
  EXPECT_EQ(s.pane->topLeftCell, "A2");
  EXPECT_EQ(s.pane->activePane, "bottomLeft");
  EXPECT_EQ(d.sheets[1].Value("A1"), "Varnel 比对结果导出说明（Gate-max v1.1）");
  EXPECT_EQ(d.sheets[1].Value("A5"), "内容红/橙/蓝、重复率与处数各守原口径。");
}

TEST_F(ProjectWorkbookTest, RankedPairsMatrixExclusionEvidenceAndSections) {
  CompareResultExport result;
  // Only the level and the format score vary, so a difference between two rows comes from them,
  // apart from SameFile, which is cleared for one pair below.
  auto pair = [](const char* level, double format) {
    PairSummary p;
    p.DocAName = "甲.docx";
    p.DocBName = "乙.pdf";
    p.RiskLevel = level;
    p.Scores.FormatScore = format;
    p.SegmentCount = 21;
    p.FocusKeywordHitCount = 2;
    p.ImageExactCount = 1;
    p.ImageSimilarCount = 6;
    p.FingerprintHintCount = 4;
    p.ExcludedSegmentCount = 3;
    p.MetadataFlags = {"same_author", "same_template"};
    p.SameFile = true;
    p.RiskTriggers = {"雷同段 21 段", "同作者"};
    p.StructureCapabilityA = "full";
    p.StructureNoteB = "无目录";
    return p;
  };
  // Three known levels, an empty one and an unknown one. The scores sit around the rounding edge:
  // 0.6749 must show as 67 and 0.675 as 68, while -0.5 must show as 0.
  result.TopPairs = {pair("high", 0.6749), pair("medium", 0.675), pair("low", 0), pair("", -0.5), pair("其他", 1)};
  result.TopPairs[1].SameFile = false;
  result.Documents = {{"d1", "甲.docx"}, {"d2", "旧名"}, {"d2", "乙.pdf"}};
  MatrixCell cell;
  cell.DocAID = "d1";
  cell.DocBID = "d2";
  cell.RiskLevel = "medium";
  cell.FormatScore = 0.5;
  MatrixCell orphan = cell;
  // No document has this id. The row must still be written, with an empty name in column B.
  orphan.DocBID = "gone";
  orphan.RiskLevel = "x";
  result.Matrix = {cell, orphan};
  result.TenderExclusion = TenderExclusionStats{true, 40, 12, 7, 2};

  EvidenceExportRow body;
  body.SectionTitle = "第二章";
  body.ClusterID = "c1";
  // Segment indices count from zero and are shown from one: 0 and 4 become "1" and "5" in columns
  // E and F.
  body.SegAIndex = 0;
  body.SegBIndex = 4;
  // Side A has a page label and side B only a number, which gives the two wordings "第 iv 页" and
  // "约第 12 页".
  body.PageLabelA = "iv";
  body.PageB = 12;
  body.Score = 0.8125;
  body.MatchTier = "red";
  body.TextAPreview = "A";
  EvidenceExportRow table = body;
  table.PageLabelA = "";
  table.PageB = 0;
  table.IsTableRow = true;
  table.MatchTier = "table_row";
  // The table number is shown as it stands (2), while the row indices 0 and 3 are shown from one,
  // as 1 and 4.
  table.TableOrd = 2;
  table.RowA = 0;
  table.RowB = 3;
  table.CellsA = "列1「甲」";
  // One detail holds only evidence rows and the other only a section, so each of the two detail
  // sheets is filled from a single, known source.
  PairDetailExport withRows{"甲.docx", "乙.pdf", {body, table}, {}};
  PairDetailExport withSections{"丙", "丁", {}, {{"第一章", "第一章", 5, 0.675}}};

  WorkbookData d = Write({withRows, withSections}, result);
  EXPECT_EQ(d.SheetNames(),
            (std::vector<std::string>{"比对结果", "说明", "相似度矩阵", "招标排除", "雷同明细", "章节雷同"}));
  EXPECT_EQ(d.activeTab, 0);

  const SheetData& r = *d.Sheet("比对结果");
  EXPECT_EQ(r.autoFilter, "A1:R6");
  // An unknown level is shown as stored and an empty one as a dash; neither gets a fill.
  struct Row {
    int row;
    const char* label;
    const char* fill;
    const char* pct;
  } rows[] = {{2, "紧急核查", "FEE2E2", "67"}, {3, "建议核查", "FEF3C7", "68"}, {4, "低关注", "DCFCE7", "0"},
              {5, "—", "", "0"},           {6, "其他", "", "100"}};
  for (const auto& x : rows) {
    const std::string n = std::to_string(x.row);
    EXPECT_EQ(r.Value("A" + n), std::to_string(x.row - 1));
    EXPECT_EQ(r.Value("D" + n), x.label);
    EXPECT_EQ(r.Find("D" + n)->style.fill, x.fill) << n;
    EXPECT_EQ(r.Value("H" + n), x.pct) << n;
    // Value yields a string in either case, so the cell type is checked apart: the percent has to
    // be a number, not text.
    EXPECT_EQ(r.Find("H" + n)->type, "n");
  }
  EXPECT_EQ(r.Find("D2")->style.fontColor, "DC2626");
  EXPECT_EQ(r.Value("E2"), "雷同段 21 段、同作者");
  // The flag column names the flags; a code without a name is not shown as stored.
  EXPECT_EQ(r.Value("L2"), "作者相同、其他元数据标记");
  EXPECT_EQ(r.Value("M2"), "是");
  // Row 3 is the second pair, the one whose SameFile was cleared.
  EXPECT_EQ(r.Value("M3"), "—");
  EXPECT_EQ(r.Value("N2"), "3");
  EXPECT_EQ(r.Value("O2"), "full");
  EXPECT_EQ(r.Value("R2"), "无目录");

  const SheetData& m = *d.Sheet("相似度矩阵");
  EXPECT_EQ(m.Value("A2"), "甲.docx");
  EXPECT_EQ(m.Value("B2"), "乙.pdf") << "the later of two documents with one id wins";
  EXPECT_EQ(m.Value("B3"), "");
  EXPECT_EQ(m.Find("C2")->style.fill, "FEF3C7");
  EXPECT_EQ(m.Value("C3"), "x");
  EXPECT_EQ(m.Find("C3")->style.fill, "");
  EXPECT_EQ(m.Value("G2"), "50");
  EXPECT_EQ(m.autoFilter, "");

  const SheetData& x = *d.Sheet("招标排除");
  EXPECT_EQ(x.Value("A1"), "统计项");
  // The header of this sheet is plainer than that of the result sheet: no wrap, no border and,
  // further down, no frozen pane.
  EXPECT_FALSE(x.Find("A1")->style.wrap);
  EXPECT_EQ(x.Find("A1")->style.bottomBorder, "");
  EXPECT_EQ(x.Value("B2"), "40");
  EXPECT_EQ(x.Value("A5"), "受影响文档对数");
  EXPECT_EQ(x.Value("B5"), "2");
  EXPECT_FALSE(x.pane);

  const SheetData& e = *d.Sheet("雷同明细");
  EXPECT_EQ(e.autoFilter, "A1:T3");
  EXPECT_EQ(e.Value("E2"), "1");
  EXPECT_EQ(e.Value("F2"), "5");
  EXPECT_EQ(e.Value("G2"), "第 iv 页");
  EXPECT_EQ(e.Value("H2"), "约第 12 页");
  EXPECT_EQ(e.Value("G3"), "—");
  EXPECT_DOUBLE_EQ(e.Find("I2")->number, 0.8125);
  EXPECT_EQ(e.Value("P2"), "");
  // A body row belongs to no table, so its table column must not hold a number. A missing cell and
  // an empty text cell both pass.
  EXPECT_NE(e.Find("P2") == nullptr ? "" : e.Find("P2")->type, "n");
  EXPECT_EQ(e.Value("P3"), "2");
  EXPECT_EQ(e.Value("Q3"), "1");
  EXPECT_EQ(e.Value("R3"), "4");
  EXPECT_EQ(e.Value("S3"), "列1「甲」");

  const SheetData& s = *d.Sheet("章节雷同");
  EXPECT_EQ(s.Value("A2"), "丙");
  EXPECT_EQ(s.Value("E2"), "5");
  EXPECT_EQ(s.Value("F2"), "68");
  EXPECT_EQ(s.autoFilter, "");
}

// A detail without rows is enough to create the evidence sheet, but an empty section list creates
// no section sheet.
TEST_F(ProjectWorkbookTest, DetailsWithoutRowsKeepTheEvidenceHeaderOnly) {
  WorkbookData d = Write({{"a", "b", {}, {}}}, {});
  EXPECT_EQ(d.SheetNames(), (std::vector<std::string>{"比对结果", "说明", "雷同明细"}));
  EXPECT_EQ(d.Sheet("雷同明细")->LastRow(), 1);
  EXPECT_EQ(d.Sheet("雷同明细")->autoFilter, "");
}

TEST_F(ProjectWorkbookTest, WhatTheAnalysisLeftOutHasASheetOfItsOwnAtTheEnd) {
  CompareResultExport result;
  result.LeftOutNotes = {"未参与比对：丙公司投标文件.docx：解析超时", "比对失败，已略过：甲.docx ↔ 乙.docx：boom"};
  WorkbookData d = Write({{"a", "b", {}, {}}}, result);
  EXPECT_EQ(d.SheetNames(), (std::vector<std::string>{"比对结果", "说明", "雷同明细", "未参与比对"}));
  const SheetData& s = *d.Sheet("未参与比对");
  EXPECT_EQ(s.Value("A1"), "说明");
  EXPECT_EQ(s.Value("A2"), "未参与比对：丙公司投标文件.docx：解析超时");
  EXPECT_EQ(s.Value("A3"), "比对失败，已略过：甲.docx ↔ 乙.docx：boom");
  EXPECT_EQ(s.LastRow(), 3);
}

TEST_F(ProjectWorkbookTest, ALongChineseEvidenceTextIsCutToTheCellLimit) {
  EvidenceExportRow row;
  // The cell limit of 32,767 counts characters. The rune used takes three bytes in UTF-8, so a cut
  // by bytes would give a far shorter text.
  row.TextAPreview = Runes("证", 40000);
  WorkbookData d = Write({{"a", "b", {row}, {}}}, {});
  EXPECT_EQ(utf8::RuneCount(d.Sheet("雷同明细")->Value("M2")), 32767u);
}

TEST(ValueForms, PercentsAndPageHints) {
  struct Pct {
    double v;
    int64_t want;
  } pcts[] = {{0.6749, 67}, {0.675, 68}, {0, 0}, {-0.2, 0}, {1, 100}, {0.005, 1}};
  for (const auto& p : pcts) EXPECT_EQ(formatPct(p.v), p.want) << p.v;
  // A label wins over a page number, as "3" with page 12 shows; zero and negative pages both count
  // as unknown.
  struct Page {
    const char* label;
    int64_t page;
    const char* want;
  } pages[] = {{"iv", 0, "第 iv 页"}, {"3", 12, "第 3 页"}, {"", 12, "约第 12 页"}, {"", 0, "—"}, {"", -1, "—"}};
  for (const auto& p : pages) EXPECT_EQ(pageHint(p.label, p.page), p.want);
}

TEST(DiffSummaries, FragmentsOfWhatOnlyOneSideHolds) {
  const std::string base = "本项目采用分阶段施工方案，确保质量与安全。";
  const std::string insertion = Runes("新", 30);
  // The long insertion is cut to 20 runes and a mark. The last case shows that spaces are compared
  // as they are: one extra space is a difference.
  struct Case {
    std::string a, b, want;
  } cases[] = {
      {base, base, "完全一致"},
      {base, base + insertion, "B独有「" + Runes("新", 20) + "…」（A 缺）"},
      {"甲乙丙", "甲丙", "A独有「乙」（B 缺）"},
      {"价格为一百元整", "价格为二百元整", "A独有「一」，非B独有「二」"},
      {"a b", "a  b", "B独有「 」（A 缺）"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDiffSummary(c.a, c.b), c.want) << c.b;
}

TEST(DiffSummaries, ManyChunksAndLongTexts) {
  // A long equal stretch between the changed runes keeps the five changes apart. The first three
  // are listed and the rest become one "…".
  const std::string same = "，投标人应按要求提交完整资料";
  std::string a, b;
  for (const char* pair : {"甲乙", "丙丁", "戊己", "庚辛", "壬癸"}) {
    a += utf8::FromRune(utf8::ToRunes(pair)[0]) + same;
    b += utf8::FromRune(utf8::ToRunes(pair)[1]) + same;
  }
  EXPECT_EQ(FormatDiffSummary(a, b), "A独有「甲」，非B独有「乙」；A独有「丙」，非B独有「丁」；A独有「戊」，非B独有「己」；…");

  // The texts differ only in rune 201, past the compared 200. The result must still report a
  // difference, not "完全一致".
  const std::string long201 = Runes("同", 200) + "尾";
  EXPECT_EQ(FormatDiffSummary(long201, Runes("同", 200)), "存在差异（长文仅对比前200字）");
  const std::string s = FormatDiffSummary("开头不同" + long201, "开头相异" + long201);
  EXPECT_NE(s.find("（长文仅对比前200字）"), std::string::npos) << s;
  EXPECT_EQ(s.rfind("（长文仅对比前200字）"), s.size() - std::string("（长文仅对比前200字）").size());
}

TEST(SentenceSummaries, NumberedHitsCutTo48AndTheWholeToTheLimit) {
  // Indices are shown from one, so {0, 2} becomes "句1↔3". A filled preview wins over the sentence
  // text, and a hit with only blanks in both is left out.
  std::vector<SentenceHit> hits = {{0, 2, "句子甲", ""}, {3, 3, "不用", "重叠预览"}, {5, 6, "  ", " "}};
  EXPECT_EQ(FormatSentenceSummary(hits, 160), "句1↔3 句子甲；句4↔4 重叠预览");
  EXPECT_EQ(FormatSentenceSummary({}, 160), "");

  std::vector<SentenceHit> longHits;
  for (int i = 0; i < 5; ++i) longHits.push_back({i, i, "", Runes("长", 60)});
  // A limit of 0 falls back to 160 runes, and the mark comes on top.
  const std::string s = FormatSentenceSummary(longHits, 0);
  EXPECT_EQ(utf8::RuneCount(s), 161u) << "160 runes and the mark";
  EXPECT_NE(s.find("句1↔1 " + Runes("长", 48) + "…；句2↔2"), std::string::npos);
}

}  // namespace
}  // namespace tendra::report
