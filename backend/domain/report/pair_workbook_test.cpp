/*
 * Writes pair evidence workbooks into a temporary folder, reads the saved .xlsx back and compares
 * its cells, styles, row heights, panes, filters and pictures with fixed values. The workbook
 * tests build a record, pass it to Write and pick a sheet from the result with Sheet, so they
 * check what the file holds and not the writer's input. A cell is addressed by its Excel name,
 * which ties the expectations to the exact column and row layout. The row height estimate is also
 * tested alone, as a plain function without a file.
 */
#include "backend/domain/report/pair_workbook.h"

#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/domain/report/report_test_support.h"

namespace tendra::report {
namespace {

using testing::Runes;
using xlsx::testing::SheetData;
using xlsx::testing::WorkbookData;

// googletest builds a new fixture object for each test, so dir_ is set up again each time and the
// default file name can be reused from test to test. Within one test, a second workbook gets its
// own name.
class PairWorkbookTest : public ::testing::Test {
 protected:
  WorkbookData Write(const PairEvidenceWorkbook& wb, const char* name = "pair.xlsx") {
    return testing::ReadBack(WritePairEvidenceExcel((dir_.Path() / name).string(), wb));
  }
  // Returns a reference into d, so the WorkbookData must stay alive in a local variable while the
  // sheet is in use. A missing sheet is recorded as a failure without stopping the test, since an
  // ASSERT cannot be used in a function that returns a value; the caller then gets an empty sheet
  // in place of a null pointer.
  static const SheetData& Sheet(const WorkbookData& d, const char* name) {
    const SheetData* s = d.Sheet(name);
    EXPECT_NE(s, nullptr) << name;
    static const SheetData kNone;
    return s ? *s : kNone;
  }
  fileio::TempDir dir_{"pair-workbook"};
};

// A filled record whose values are picked to show rounding and fallbacks as well as plain copying.
// A changed number here also changes the cell expected in the summary test.
PairEvidenceWorkbook Fixture() {
  PairEvidenceWorkbook wb;
  wb.DocAName = "甲公司.docx";
  // Only blanks, which must show as "—" in C3, just like a missing name.
  wb.DocBName = "  ";
  wb.PageCountA = 12;
  wb.PageCountB = 9;
  // The odd sum tests the average: 1001 + 2000 = 3001, and half of it, 1500.5, is expected as 1500
  // in B8.
  wb.RuneCountA = 1001;
  wb.RuneCountB = 2000;
  wb.OverlapRunes = 640;
  // Expected as "45.7%": one decimal, rounded and not cut.
  wb.RepeatRatePct = 45.66;
  wb.RiskLevel = "high";
  wb.RiskTriggers = "雷同段 25 段；同作者";
  wb.ContentCount = 3;
  wb.FingerprintCount = 2;
  wb.KeywordBothSideCount = 1;
  wb.ImageExactCount = 1;
  wb.ImageSimilarCount = 4;
  wb.MetadataSameCount = 1;
  wb.FormatSimPct = 73;
  wb.SensitivityTier = "标准";
  wb.MinOverlapRunes = 8;
  wb.TenderExcludedCount = 5;
  return wb;
}

TEST_F(PairWorkbookTest, SummarySheetHoldsTextCellsInItsFiveParts) {
  WorkbookData d = Write(Fixture());
  EXPECT_EQ(d.SheetNames(),
            (std::vector<std::string>{"对级汇总", "内容雷同明细", "指纹提示", "关键信息", "图片相似", "元数据", "格式"}));
  EXPECT_EQ(d.activeTab, 0);
  const SheetData& s = Sheet(d, "对级汇总");
  struct Case {
    const char* cell;
    const char* want;
  } cases[] = {
      {"A1", "一、文档对照"}, {"B2", "文档 A"}, {"B3", "甲公司.docx"}, {"C3", "—"},     {"B4", "12"},
      {"C5", "2000"},         {"B8", "1500"},   {"B9", "640"},         {"B10", "45.7%"}, {"B13", "3 处"},
      {"B14", "2 条"},        {"B15", "1"},     {"B16", "1 / 4"},      {"B18", "73"},    {"B21", "紧急核查"},
      {"C21", "雷同段 25 段；同作者"}, {"B22", "标准"}, {"B23", "8"}, {"B24", "5"}, {"A25", "五、口径说明"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Value(c.cell), c.want) << c.cell;
  // Counts such as "12" and "640" must be stored as text too, so no cell on this sheet may have
  // the numeric type.
  for (const auto& [name, cell] : s.cells) EXPECT_NE(cell.type, "n") << name << " must be text";
  EXPECT_EQ(s.LastRow(), 29);
  // The title rows of the five parts are 1, 6, 11, 19 and 25; rows 26 to 29 are the note lines
  // under the last title. One more row in an earlier part would shift the later ranges and the
  // cell names above.
  EXPECT_EQ(s.merges, (std::vector<std::string>{"A1:C1", "A6:C6", "A11:C11", "A19:C19", "A25:C25", "A26:C26",
                                                "A27:C27", "A28:C28", "A29:C29"}));
  EXPECT_DOUBLE_EQ(s.rowHeights.at(1), 22);
  EXPECT_DOUBLE_EQ(s.rowHeights.at(2), 20);
  EXPECT_DOUBLE_EQ(s.rowHeights.at(3), 22);
  EXPECT_DOUBLE_EQ(s.rowHeights.at(26), 36);
  EXPECT_EQ(s.Find("A1")->style.fill, "1F3A5F");
  EXPECT_EQ(s.Find("A1")->style.horizontal, "left");
  EXPECT_EQ(s.Find("B2")->style.fill, "E8EEF7");
  EXPECT_DOUBLE_EQ(s.Find("B2")->style.fontSize, 10);
  EXPECT_TRUE(s.Find("B5")->style.bold) << "rune counts are bold";
  EXPECT_FALSE(s.Find("A5")->style.bold);
  EXPECT_FALSE(s.Find("B4")->style.bold);
  EXPECT_EQ(s.Find("B4")->style.borderColor, "D9D9D9");
  // Stops the test here if there is no pane, because the next line dereferences it.
  ASSERT_TRUE(s.pane);
  EXPECT_EQ(s.pane->topLeftCell, "A2");
  EXPECT_EQ(s.autoFilter, "") << "the summary has no filter";
}

// Covers an empty level, a known code and a text that is no code, which must pass through
// unchanged. The averages are whole-number halves: (1 + 0) / 2 gives 0 and (3 + 4) / 2 gives 3.
// Fields left unset show "—", while an unset rate is still a number, "0.0%".
TEST_F(PairWorkbookTest, RiskLabelsAverageAndEmptyValues) {
  struct Case {
    const char* level;
    int64_t a, b;
    const char* label;
    const char* average;
  } cases[] = {{"", 0, 0, "—", "0"}, {"medium", 1, 0, "建议核查", "0"}, {"观察", 3, 4, "观察", "3"}};
  int i = 0;
  for (const auto& c : cases) {
    PairEvidenceWorkbook wb;
    wb.RiskLevel = c.level;
    wb.RuneCountA = c.a;
    wb.RuneCountB = c.b;
    // The counter gives each round its own file in the shared folder.
    WorkbookData d = Write(wb, ("risk" + std::to_string(i++) + ".xlsx").c_str());
    const SheetData& s = Sheet(d, "对级汇总");
    EXPECT_EQ(s.Value("B21"), c.label);
    EXPECT_EQ(s.Value("C21"), "—");
    EXPECT_EQ(s.Value("B22"), "—");
    EXPECT_EQ(s.Value("B8"), c.average);
    EXPECT_EQ(s.Value("B10"), "0.0%");
  }
}

// Data rows start at 2, so MatchRows[0] is sheet row 2 and the fifth record is row 6. The records
// differ only in tier and in the length of text A, the two inputs that the colour and height
// checks depend on.
TEST_F(PairWorkbookTest, MatchRowsTakeTheirTierFillAndHeight) {
  PairEvidenceWorkbook wb;
  auto row = [](const char* tier, std::string textA) {
    PairMatchRow r;
    r.Tier = tier;
    r.Scale = "paragraph";
    r.Source = "正文";
    r.SectionA = "第一章";
    r.SectionB = "—";
    r.PageA = "3";
    r.PageB = "iv";
    r.TextA = std::move(textA);
    r.TextB = "短";
    r.OverlapRunes = 42;
    r.ScorePct = 87;
    r.SameText = "相同";
    return r;
  };
  wb.MatchRows = {row("高度雷同", Runes("甲", 600)), row("相似", Runes("乙", 1000)), row("低置信提示", "c"),
                  row("其他", "d"), row("高度雷同", Runes("汉", 40000))};
  WorkbookData d = Write(wb);
  const SheetData& s = Sheet(d, "内容雷同明细");
  EXPECT_EQ(s.Value("A1"), "序号");
  EXPECT_EQ(s.Value("M1"), "雷同内容");
  EXPECT_EQ(s.Find("A1")->style.fill, "1F3A5F");
  EXPECT_DOUBLE_EQ(s.rowHeights.at(1), 24);
  EXPECT_EQ(s.Value("A2"), "1");
  EXPECT_EQ(s.Find("A2")->type, "n");
  EXPECT_EQ(s.Find("K2")->type, "n");
  EXPECT_EQ(s.Value("K2"), "42");
  EXPECT_EQ(s.Value("L2"), "87");
  // Stays text although it looks like a number; the page fields are strings and can hold labels
  // such as "iv".
  EXPECT_EQ(s.Find("G2")->type, "s");

  // Row 5 has a tier outside the three coloured ones and must keep an empty fill and font colour.
  struct Tier {
    int row;
    const char* fill;
    const char* font;
  } tiers[] = {{2, "FDEBEE", "B42318"}, {3, "FAF3E0", "B54708"}, {4, "EAF3FB", "175CD3"}, {5, "", ""}};
  for (const auto& t : tiers) {
    const std::string r = std::to_string(t.row);
    for (const char* col : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"}) {
      const auto& st = s.Find(col + r)->style;
      EXPECT_EQ(st.fill, t.fill) << col << r;
      EXPECT_EQ(st.fontColor, t.font) << col << r;
      // Looks up the column letter in the list of centred columns; E, F, I, J and M are
      // left-aligned.
      const bool centred = std::string("ABCDGHKL").find(col[0]) != std::string::npos;
      EXPECT_EQ(st.horizontal, centred ? "center" : "left") << col << r;
      EXPECT_TRUE(st.wrap);
    }
  }
  EXPECT_DOUBLE_EQ(s.rowHeights.at(2), 300) << "600 runes: 22 lines";
  EXPECT_DOUBLE_EQ(s.rowHeights.at(3), 400) << "1,000 runes: 36 lines, capped";
  EXPECT_DOUBLE_EQ(s.rowHeights.at(4), 27);
  // 32,767 characters is Excel's limit for one cell. The count is in runes because each of these
  // characters takes three bytes in UTF-8.
  EXPECT_EQ(utf8::RuneCount(s.Value("I6")), 32767u) << "a long Chinese cell is cut, not dropped";
  EXPECT_EQ(s.autoFilter, "A1:M6");
  ASSERT_TRUE(s.pane);
  EXPECT_EQ(s.pane->state, "frozen");
  EXPECT_EQ(s.pane->activePane, "bottomLeft");
}

// The filter range covers the header and at least row 2, even where no data row is written: the
// match sheet ends at row 1 but its filter is A1:M2. The keyword sheet writes a placeholder row
// instead, and the format sheet keeps its overall row.
TEST_F(PairWorkbookTest, EmptyListsKeepTheirHeadersAndFilterRowTwo) {
  WorkbookData d = Write(PairEvidenceWorkbook{});
  struct Case {
    const char* sheet;
    const char* filter;
  } cases[] = {{"内容雷同明细", "A1:M2"}, {"指纹提示", "A1:H2"}, {"关键信息", "A1:E2"},
               {"图片相似", "A1:H2"},     {"元数据", "A1:D2"},   {"格式", "A1:E2"}};
  for (const auto& c : cases) {
    const SheetData& s = Sheet(d, c.sheet);
    EXPECT_EQ(s.autoFilter, c.filter) << c.sheet;
    ASSERT_TRUE(s.pane) << c.sheet;
    EXPECT_EQ(s.pane->topLeftCell, "A2");
  }
  const SheetData& k = Sheet(d, "关键信息");
  EXPECT_EQ(k.Value("A2"), "1");
  EXPECT_EQ(k.Value("B2"), "未配置关键信息");
  EXPECT_EQ(k.Value("C2"), "—");
  EXPECT_EQ(k.Value("E2"), "0");
  EXPECT_EQ(k.Find("A2")->style.horizontal, "left");
  EXPECT_DOUBLE_EQ(k.rowHeights.at(2), 20);
  EXPECT_EQ(Sheet(d, "内容雷同明细").LastRow(), 1);
  EXPECT_EQ(Sheet(d, "格式").Value("A2"), "格式相似 %");
}

TEST_F(PairWorkbookTest, FingerprintKeywordMetadataAndFormatRows) {
  PairEvidenceWorkbook wb;
  wb.FingerprintRows = {{"1", "2", 64, "A 文", "B 文", 3, "连续指纹"}};
  // The second record has no keyword, only a note. Its note is expected in column B with left
  // alignment and height 20, the same form as the placeholder row of an empty list.
  wb.KeywordRows = {{"项目经理", "页3 · 段7 · 项目经理张三", "—", 1, ""}, {"", "", "", 0, "无命中"}};
  wb.MetadataRows = {{"作者", "张三", "张三", "一致"}, {"公司/单位", "甲", "乙", "不同"}, {"标题", "", "x", "缺失"}};
  wb.FormatSimPct = 81;
  for (int i = 0; i < 7; ++i) wb.FormatRows.push_back({"字体", "90", "宋体×3", "宋体×2", "宋体"});
  WorkbookData d = Write(wb);

  const SheetData& f = Sheet(d, "指纹提示");
  for (const char* cell : {"A2", "B2", "C2", "D2", "G2"}) {
    EXPECT_EQ(f.Find(cell)->style.fill, "E8F5E9") << cell;
    EXPECT_EQ(f.Find(cell)->style.fontColor, "067647") << cell;
    EXPECT_EQ(f.Find(cell)->style.horizontal, "center") << cell;
  }
  EXPECT_EQ(f.Find("H2")->style.fill, "E8F5E9");
  EXPECT_EQ(f.Find("H2")->style.horizontal, "left");
  // The tint skips the text column E, although the cells on both sides of it have one.
  EXPECT_EQ(f.Find("E2")->style.fill, "");
  EXPECT_EQ(f.Value("D2"), "64");
  EXPECT_EQ(f.Find("G2")->type, "n");

  const SheetData& k = Sheet(d, "关键信息");
  EXPECT_EQ(k.Value("C2"), "页3 · 段7 · 项目经理张三");
  EXPECT_EQ(k.Find("A2")->style.horizontal, "center");
  EXPECT_EQ(k.Value("B3"), "无命中");
  EXPECT_EQ(k.Value("E3"), "0");
  EXPECT_EQ(k.Find("A3")->style.horizontal, "left");
  EXPECT_DOUBLE_EQ(k.rowHeights.at(3), 20);
  EXPECT_EQ(k.autoFilter, "A1:E3");

  const SheetData& m = Sheet(d, "元数据");
  EXPECT_EQ(m.Value("A1"), "字段");
  struct Judge {
    const char* cell;
    const char* font;
  } judges[] = {{"D2", "067647"}, {"D3", "B42318"}, {"D4", "667085"}};
  for (const auto& j : judges) {
    EXPECT_EQ(m.Find(j.cell)->style.fontColor, j.font) << j.cell;
    EXPECT_TRUE(m.Find(j.cell)->style.bold);
    EXPECT_FALSE(m.Find(j.cell)->style.wrap) << "judgements do not wrap";
    EXPECT_EQ(m.Find(j.cell)->style.fill, "");
  }
  EXPECT_EQ(m.autoFilter, "A1:D4");

  const SheetData& g = Sheet(d, "格式");
  // The overall percentage is a number, while the value of a dimension row, such as "90", stays
  // text.
  EXPECT_EQ(g.Find("B2")->type, "n");
  EXPECT_EQ(g.Value("B2"), "81");
  EXPECT_EQ(g.Find("B3")->type, "s");
  EXPECT_EQ(g.Find("B3")->style.horizontal, "center");
  EXPECT_EQ(g.autoFilter, "A1:E9") << "header, overall row and seven dimensions";

  // The same record is written again under a second name. The note goes into the first row after
  // the existing nine, row 10, and the filter grows to include it.
  wb.FormatNote = "PDF 无样式信息";
  WorkbookData withNote = Write(wb, "note.xlsx");
  const SheetData& n = Sheet(withNote, "格式");
  EXPECT_EQ(n.Value("A10"), "说明");
  EXPECT_EQ(n.Value("C10"), "PDF 无样式信息");
  EXPECT_EQ(n.Find("B10")->style.horizontal, "left");
  EXPECT_EQ(n.autoFilter, "A1:E10");
}

TEST_F(PairWorkbookTest, ThumbnailsAreAnchoredInTheirCells) {
  using namespace codec::testing;
  const std::string jpeg = Jpeg(Solid(1, 1, 255, 0, 0));
  const std::string png = Png(Pattern(96, 64, 3));
  PairEvidenceWorkbook wb;
  PairImageRow both{"完全相同", "页3 · 图1", "页4", "100", "", jpeg, png, "", ".PNG"};
  PairImageRow none{"相似", "—", "—", "—", "", "", "", "", ""};
  // Bytes that are no real picture: the row must still be written, but without a thumbnail. With
  // the empty row before it, that leaves just the two pictures of the first record.
  PairImageRow junk{"相似", "—", "—", "93", "", "GIF89a not really", "abc", "", ""};
  wb.ImageRows = {both, none, junk};
  WorkbookData d = Write(wb);
  const SheetData& s = Sheet(d, "图片相似");
  // Must hold before the entries are indexed below.
  ASSERT_EQ(s.pictures.size(), 2u);
  EXPECT_EQ(s.pictures[0].row, 2);
  // Columns count from 1, so 6 and 7 are F and G.
  EXPECT_EQ(s.pictures[0].col, 6);
  EXPECT_EQ(s.pictures[0].bytes, jpeg);
  EXPECT_EQ(s.pictures[1].col, 7);
  EXPECT_EQ(s.pictures[1].bytes, png);
  for (const auto& p : s.pictures) {
    // 9525 EMU is one pixel at 96 dpi, so the offsets are 4 pixels across and 8 down.
    EXPECT_EQ(p.colOffEmu, 4 * 9525);
    EXPECT_EQ(p.rowOffEmu, 8 * 9525);
    EXPECT_EQ(p.editAs, "oneCell");
    EXPECT_TRUE(p.lockAspect);
  }
  // The height is 90 for rows without a picture as well.
  for (int r = 2; r <= 4; ++r) EXPECT_DOUBLE_EQ(s.rowHeights.at(r), 90) << r;
  EXPECT_EQ(s.Find("E2")->type, "s");
  EXPECT_EQ(s.Value("E2"), "100");
  EXPECT_EQ(s.Value("C2"), "页3 · 图1");
  EXPECT_EQ(s.autoFilter, "A1:H4");
}

// The expected heights fit 14 plus 13 per started line, capped at 400. 28 runes at 28 per line is
// one line, 27; one rune more starts a second line, 40; 600 runes need 22 lines, 300; 1000 runes
// need 36 lines, which would be 482 and is capped. Empty text still counts as one line.
TEST(RowHeights, WrappedTextIsEstimatedFromRunes) {
  struct Case {
    int64_t runes;
    int perLine;
    double want;
  } cases[] = {{0, 28, 27}, {1, 28, 27}, {28, 28, 27}, {29, 28, 40}, {600, 28, 300}, {1000, 28, 400}, {48, 24, 40}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(EstimateWrappedRowHeight(c.runes, c.perLine), c.want) << c.runes;
}

}  // namespace
}  // namespace tendra::report
