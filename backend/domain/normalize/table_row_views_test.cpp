#include "backend/domain/normalize/table_row_views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/model.h"

namespace tendra::normalize {
namespace {

using ::testing::ElementsAre;

// One cell paragraph: table, row, column, text, row span (and column span).
struct CellDef {
  int table, row, col;
  std::string text;
  int rowSpan = 1;
  int colSpan = 1;
  int para = 0;  // paragraph inside the cell
};

std::vector<Paragraph> Cells(const std::vector<CellDef>& defs) {
  std::vector<Paragraph> out;
  for (size_t i = 0; i < defs.size(); ++i) {
    const CellDef& s = defs[i];
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = s.text;
    p.BlockType = "table";
    p.PathKey = "t/" + std::to_string(s.table) + "/r/" + std::to_string(s.row) + "/c/" + std::to_string(s.col) +
                "/p/" + std::to_string(s.para);
    p.TableOrd = s.table;
    p.TableRow = s.row;
    p.TableCol = s.col;
    p.TableCellPara = s.para;
    p.TableRowSpan = s.rowSpan;
    p.TableColSpan = s.colSpan;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<int> RowNumbers(const TableRowView& v) {
  std::vector<int> rows;
  for (const TableRowViewRow& r : v.Rows) rows.push_back(r.Row);
  return rows;
}

TEST(TableRowViews, CellCoordinates) {
  Paragraph p;
  p.PathKey = " t/1/r/2/c/3/p/0 ";
  TableCoord c = TableCellCoord(p);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.table, 1);
  EXPECT_EQ(c.row, 2);
  EXPECT_EQ(c.col, 3);

  Paragraph byFields;
  byFields.BlockType = "TABLE";
  byFields.TableOrd = 5;
  byFields.TableRow = 1;
  byFields.TableCol = 2;
  c = TableCellCoord(byFields);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.table, 5);
  EXPECT_EQ(c.col, 2);

  Paragraph plain;
  plain.PathKey = "p/3";
  plain.BlockType = "paragraph";
  EXPECT_FALSE(TableCellCoord(plain).ok);
  plain.PathKey = "t/99999999999/r/1/c/1";  // a number past int is no coordinate
  EXPECT_FALSE(TableCellCoord(plain).ok);
}

TEST(TableRowViews, NoComparableCells) {
  EXPECT_TRUE(DeriveTableRowViews({}).empty());
  std::vector<Paragraph> ps = Cells({{1, 0, 0, "甲"}, {1, 0, 1, "乙"}});
  ps[0].Excluded = true;
  ps[1].TocHint = true;
  EXPECT_TRUE(DeriveTableRowViews(ps).empty());
  Paragraph body;
  body.Text = "正文";
  body.PathKey = "p/0";
  EXPECT_TRUE(DeriveTableRowViews({body}).empty());
}

TEST(TableRowViews, CellsTextsAndOffsets) {
  std::vector<Paragraph> ps = Cells({
      {2, 0, 0, "ab"},
      {2, 0, 1, ""},
      {2, 0, 2, "c"},
      {1, 0, 1, " second ", 1, 1, 1},  // table 1 listed first in paragraph order is not
      {1, 0, 0, "a\u00A0b\tc\u3000d"},
      {1, 0, 1, "first", 2, 3, 0},
  });
  ps[3].Index = 30;
  ps[5].Index = 31;
  std::vector<TableRowView> views = DeriveTableRowViews(ps);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].TableOrd, 1);  // sorted by table ordinal
  EXPECT_EQ(views[1].TableOrd, 2);

  const TableRowViewRow& r2 = views[1].Rows.at(0);
  EXPECT_EQ(r2.CombinedText, "ab  \u00B7  c");
  EXPECT_EQ(utf8::RuneCount(r2.CombinedText), 8u);
  EXPECT_THAT(r2.CellRuneOffsets, ElementsAre(0, 7, 7));
  EXPECT_EQ(r2.Sep, "  \u00B7  ");
  EXPECT_EQ(r2.LeaderSegIndex, 0);
  EXPECT_THAT(r2.MemberSegIndexes, ElementsAre(0, 1, 2));

  const TableRowViewRow& r1 = views[0].Rows.at(0);
  ASSERT_EQ(r1.Cells.size(), 2u);
  const TableViewCell& clean = r1.Cells[0];
  EXPECT_EQ(clean.CleanKey, "a\u00A0bcd");  // blanks, tabs, U+3000 go; NBSP stays
  const TableViewCell& two = r1.Cells[1];
  EXPECT_EQ(two.Display, "second first");  // paragraph order, one blank
  EXPECT_EQ(two.PathKey, "t/1/r/0/c/1/p/1|t/1/r/0/c/1/p/0");
  EXPECT_THAT(two.SegIndexes, ElementsAre(30, 31));
  EXPECT_EQ(two.RowSpan, 1);  // spans come from the cell's first paragraph
  EXPECT_EQ(two.ColSpan, 1);
  EXPECT_THAT(r1.MemberSegIndexes, ElementsAre(4, 30, 31));
  EXPECT_EQ(r1.LeaderSegIndex, 4);
}

TEST(TableRowViews, TitleRowsInOneColumnTable) {
  std::vector<TableRowView> views = DeriveTableRowViews(Cells({{1, 0, 0, "甲"}, {1, 1, 0, "乙"}, {1, 2, 0, "丙"}}));
  ASSERT_EQ(views.size(), 1u);
  for (const TableRowViewRow& r : views[0].Rows) EXPECT_TRUE(r.TitleRowCandidate) << r.Row;

  // A wide title row over a two-column table.
  views = DeriveTableRowViews(Cells({{1, 0, 0, "汇总表", 1, 2}, {1, 1, 0, "甲"}, {1, 1, 1, "乙"}, {1, 2, 1, "丙"}}));
  ASSERT_EQ(views[0].Rows.size(), 3u);
  EXPECT_TRUE(views[0].Rows[0].TitleRowCandidate);
  EXPECT_FALSE(views[0].Rows[1].TitleRowCandidate);
  EXPECT_FALSE(views[0].Rows[2].TitleRowCandidate);  // one cell, but not from the first column
}

TEST(TableRowViews, RowSpanFolding) {
  // Row 2 holds a cell spanning rows 2-4; rows 3 and 4 hold one cell each.
  std::vector<Paragraph> ps = Cells({
      {1, 1, 0, "类别"},
      {1, 1, 1, "内容"},
      {1, 3, 1, "乙"},  // paragraph order need not follow rows
      {1, 2, 0, "设备", 3},
      {1, 2, 1, "甲"},
      {1, 4, 1, "丙"},
  });
  std::vector<TableRowView> views = DeriveTableRowViews(ps);
  ASSERT_EQ(views.size(), 1u);
  const TableRowView& v = views[0];
  EXPECT_THAT(RowNumbers(v), ElementsAre(1, 2));
  EXPECT_THAT(v.Rows[0].RowSpans, ElementsAre(1));
  const TableRowViewRow& folded = v.Rows[1];
  EXPECT_THAT(folded.RowSpans, ElementsAre(2, 3, 4));
  EXPECT_EQ(folded.CombinedText, "设备  \u00B7  甲  \u00B7  乙  \u00B7  丙");
  EXPECT_THAT(folded.CellRuneOffsets, ElementsAre(0, 7, 13, 19));
  EXPECT_THAT(folded.MemberSegIndexes, ElementsAre(3, 4, 2, 5));
  EXPECT_EQ(folded.LeaderSegIndex, 3);
}

TEST(TableRowViews, IndependentRowsAndChains) {
  // Row 3 is covered but has two cells with text: it stays a row of its own.
  std::vector<TableRowView> views = DeriveTableRowViews(Cells({
      {1, 2, 0, "设备", 2},
      {1, 2, 1, "甲"},
      {1, 3, 1, "x"},
      {1, 3, 2, "y"},
  }));
  ASSERT_EQ(views[0].Rows.size(), 2u);
  EXPECT_THAT(views[0].Rows[1].RowSpans, ElementsAre(3));

  // Row 4 is covered by row 3, itself covered by row 2: both fold into row 2.
  views = DeriveTableRowViews(Cells({
      {1, 2, 0, "设备", 2},
      {1, 2, 1, "甲"},
      {1, 3, 1, "乙", 2},
      {1, 4, 1, "丙"},
  }));
  ASSERT_EQ(views[0].Rows.size(), 1u);
  EXPECT_THAT(views[0].Rows[0].RowSpans, ElementsAre(2, 3, 4));
  EXPECT_EQ(views[0].Rows[0].CombinedText, "设备  \u00B7  甲  \u00B7  乙  \u00B7  丙");

  // A damaged row span does not walk billions of rows.
  views = DeriveTableRowViews(Cells({{1, 0, 0, "甲", INT_MAX}, {1, 1, 1, "乙"}}));
  ASSERT_EQ(views[0].Rows.size(), 1u);
  EXPECT_THAT(views[0].Rows[0].RowSpans, ElementsAre(0, 1));
}

TEST(TableRowViews, JsonRoundTrip) {
  std::vector<TableRowView> views = DeriveTableRowViews(Cells({{3, 0, 0, "甲 乙", 2}, {3, 0, 1, "丙"}, {3, 1, 1, "丁"}}));
  ASSERT_EQ(views.size(), 1u);
  Json j = ToJson(views[0]);
  EXPECT_EQ(DumpJson(j["rows"][0]["cells"][0]),
            R"({"col":0,"pathKey":"t/3/r/0/c/0/p/0","segIndexes":[0],"colSpan":1,"rowSpan":2,"cleanKey":"甲乙"})");
  EXPECT_FALSE(j["rows"][0].contains("titleRowCandidate"));
  Result<TableRowView> back = TableRowViewFromJson(j);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(DumpJson(ToJson(*back)), DumpJson(j));
  EXPECT_EQ(back->Rows[0].Cells[0].Display, "");  // not serialised
  EXPECT_FALSE(TableRowViewFromJson(Json::parse(R"({"tableOrd":"x"})")).has_value());
}

}  // namespace
}  // namespace tendra::normalize
