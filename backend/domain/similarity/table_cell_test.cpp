/*
 * Pins the edges of the table-cell tests: name length and script, the full stop-word list, each
 * mark that makes a cell, and the exceptions to the minimum length. Paragraphs are built by Para
 * with text alone, so a test sets just the mark it is about. Expected values follow from rune
 * counts, not byte counts.
 */
#include "backend/domain/similarity/table_cell.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

// The cases cover both length limits, trimming, a digit, an inner space, Latin letters and an
// invalid byte. "张\xFF" fails although it counts as two runes, because the bad byte is not Han.
TEST(PersonNameCellTest, TwoToFourHanRunesThatAreNoStopWord) {
  const struct {
    const char* text;
    bool name;
  } cases[] = {
      {"张三", true},        {"欧阳修文", true},  {"  李四\t", true}, {"合计", true},
      {"张", false},         {"欧阳修文化", false}, {"张3", false},   {"张 三", false},
      {"姓名", false},       {"身份证", false},   {"毕业院校", false}, {"男", false},
      {"", false},           {"   ", false},      {"Li Si", false},  {"张\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikePersonNameCell(c.text), c.name) << c.text;
}

// The list is repeated here on purpose: dropping or altering a word in the implementation fails
// this test, though adding one there does not, except for "合计".
TEST(PersonNameCellTest, AllStopWordsAreKnown) {
  int n = 0;
  for (const char* w : {"本科", "专科", "硕士", "博士", "高中", "初中", "男", "女", "是", "否",
                        "有", "无", "说明", "备注", "序号", "姓名", "职称", "专业", "性别", "学历",
                        "年龄", "职务", "岗位", "单位", "电话", "手机", "证件", "身份证", "毕业院校"}) {
    EXPECT_TRUE(IsPersonCellStopWord(w)) << w;
    ++n;
  }
  EXPECT_EQ(n, 29);
  EXPECT_FALSE(IsPersonCellStopWord("合计"));
}

normalize::Paragraph Para(const char* text) {
  normalize::Paragraph p;
  p.Text = text;
  return p;
}

TEST(TableCellParaTest, AnyOfTheTableMarksMakesACell) {
  normalize::Paragraph p = Para("x");
  EXPECT_FALSE(isTableCellPara(p));
  // The leading space checks that PathKey is trimmed before its prefix is read.
  p.PathKey = " t/3/r/1/c/2/p/0";
  EXPECT_TRUE(isTableCellPara(p));
  p = Para("x");
  // "t/" counts only at the start of the path, not further in.
  p.PathKey = "p/t/3";
  EXPECT_FALSE(isTableCellPara(p));
  // PathKey still holds the rejected value, so BlockType alone must make this a cell.
  p.BlockType = " TABLE ";
  EXPECT_TRUE(isTableCellPara(p));
  for (int field = 0; field < 4; ++field) {
    normalize::Paragraph q = Para("x");
    // A block type other than "table" must not overrule a table field that is set.
    q.BlockType = "paragraph";
    if (field == 0) q.TableCellPara = 1;
    if (field == 1) q.TableCellMerged = true;
    if (field == 2) q.TableCols = 2;
    if (field == 3) q.TableRows = 1;
    EXPECT_TRUE(isTableCellPara(q)) << field;
  }
}

TEST(MinComparableTest, ShortTextsCountOnlyAsHeadingsOrNameCells) {
  // Five runes: below the minimum of 8 but exactly at a minimum of 5, so the same text is tested
  // on both sides of the limit.
  normalize::Paragraph body = Para("五个汉字啊");
  normalize::Paragraph heading = Para("概述");
  heading.IsHeading = true;
  normalize::Paragraph oneRuneHeading = Para("一");
  oneRuneHeading.IsHeading = true;
  normalize::Paragraph nameCell = Para("王五");
  nameCell.PathKey = "t/0/r/1/c/0/p/0";
  normalize::Paragraph stopCell = Para("备注");
  stopCell.PathKey = "t/0/r/0/c/3/p/0";
  // Same text as nameCell without a table mark, showing that the name exception depends on the
  // cell.
  normalize::Paragraph nameOutsideTable = Para("王五");
  normalize::Paragraph eight = Para("  八个汉字正好够了  ");
  EXPECT_FALSE(paraMeetsMinComparable(8, body));
  EXPECT_TRUE(paraMeetsMinComparable(5, body));
  EXPECT_TRUE(paraMeetsMinComparable(8, heading));
  EXPECT_FALSE(paraMeetsMinComparable(8, oneRuneHeading));
  EXPECT_TRUE(paraMeetsMinComparable(8, nameCell));
  EXPECT_FALSE(paraMeetsMinComparable(8, stopCell));
  EXPECT_FALSE(paraMeetsMinComparable(8, nameOutsideTable));
  EXPECT_TRUE(paraMeetsMinComparable(8, eight));
  // Below 1 the minimum is 8.
  EXPECT_FALSE(paraMeetsMinComparable(0, body));
  // Together with the line above this brackets the default: five runes fail and exactly eight
  // pass.
  EXPECT_TRUE(paraMeetsMinComparable(0, eight));
}

}  // namespace
}  // namespace tendra::similarity
