/*
 * Checks the span and table-row helpers on small documents from Layout, where a paragraph's Index
 * equals its position and its block id is the side, "/b" and that position. Table tests run the
 * chain from path keys through the row indexes to the row key. Span tests rely on three-byte
 * characters, so that a mix-up of byte and rune offsets shows in the expected numbers. Paragraph
 * and view lists are held in named variables because the indexes point into them.
 */
#include "backend/app/workspace/workspace_spans.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

using testing::Layout;
using testing::ParaSpec;

// Each rejected key yields fewer than three numbers. For the overlong column both scans stop after
// table and row, since a number that does not fit counts as unread.
TEST(ParseTablePathKey, ReadsBothFormsAndRejectsTheRest) {
  struct Case {
    const char* key;
    std::optional<TablePath> want;
  } cases[] = {
      {"t/0/r/1/c/0/p/0", TablePath{0, 1, 0, 0}},
      {"t/2/r/3/c/4/p/5", TablePath{2, 3, 4, 5}},
      {"t/2/r/3/c/4", TablePath{2, 3, 4, 0}},
      {"  t/7/r/0/c/1  ", TablePath{7, 0, 1, 0}},
      {"t/1/r/2/c/3/p/x", TablePath{1, 2, 3, 0}},  // the cell paragraph is unreadable: short form
      {"t/1/r/2/c/3xyz", TablePath{1, 2, 3, 0}},   // text after the last number is ignored
      {"t/1/r/2", std::nullopt},
      {"t/1/r/x/c/3", std::nullopt},
      {"p/12", std::nullopt},
      {"", std::nullopt},
      {"t/1/r/2/c/99999999999", std::nullopt},  // does not fit a number
  };
  for (const auto& c : cases) EXPECT_EQ(parseTablePathKey(c.key), c.want) << c.key;
}

TEST(PathKeyOf, FallsBackToTheBlockId) {
  normalize::Paragraph p;
  p.BlockID = " t/1/r/0/c/2 ";
  EXPECT_EQ(paraPathKeyOf(p), "t/1/r/0/c/2");
  p.PathKey = "t/3/r/1/c/0/p/0";
  EXPECT_EQ(paraPathKeyOf(p), "t/3/r/1/c/0/p/0");
}

// A table of two rows of three cells after one body paragraph.
std::vector<normalize::Paragraph> TableDoc() {
  // Paragraph 0 is the body text, 1 to 3 are row 0 and 4 to 6 are row 1, so index 5 means row 1,
  // column 1.
  return Layout({{"正文段落，不在表格中。"},
                 {"序号", "t/0/r/0/c/0/p/0"},
                 {"名称", "t/0/r/0/c/1/p/0"},
                 {"数量", "t/0/r/0/c/2/p/0"},
                 {"1", "t/0/r/1/c/0/p/0"},
                 {"服务器", "t/0/r/1/c/1/p/0"},
                 {"3台", "t/0/r/1/c/2/p/0"}},
                "a");
}

TEST(TableRowKey, GivesRowColumnsForRowMatchesAndOwnColumnOtherwise) {
  const auto paras = TableDoc();
  const auto rowCols = buildRowColIndex(paras);
  // The result needs its own variable: index keeps pointers to the rows inside it, and a temporary
  // would leave them dangling.
  const auto views = normalize::DeriveTableRowViews(paras);
  const auto index = buildTableRowViewIndex(views);

  // Its PathKey is empty, so the key falls back to block id "a/b0", which does not start with
  // "t/".
  EXPECT_FALSE(tableRowKeyFor(paras, rowCols, index, 0, false)) << "a body paragraph has no key";
  EXPECT_FALSE(tableRowKeyFor(paras, rowCols, index, 99, false));
  EXPECT_FALSE(tableRowKeyFor(paras, rowCols, index, -1, false));

  // Paragraph 5 sits in row 1, column 1, and the row has three distinct columns. Without a row
  // match the only hit column is its own.
  auto cell = tableRowKeyFor(paras, rowCols, index, 5, false);
  ASSERT_TRUE(cell);
  EXPECT_EQ(*cell, (TableRowKeyDTO{0, 1, 3, {1}, {1}}));

  // Paragraph 4 is in column 0, yet a row match reports all columns of the row as hit.
  auto row = tableRowKeyFor(paras, rowCols, index, 4, true);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->HitCols, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(row->Cells, 3);
  EXPECT_EQ(row->RowSpans, (std::vector<int>{1}));
}

// RowSpans stays unset, which is enough here because row resolution reads just the leader, members
// and text.
normalize::TableRowViewRow Row(int leader, std::vector<int> members, std::string combined) {
  normalize::TableRowViewRow r;
  r.LeaderSegIndex = leader;
  r.MemberSegIndexes = std::move(members);
  r.CombinedText = std::move(combined);
  return r;
}

TEST(ResolveTableRowView, PrefersTheRowWhoseTextMatches) {
  std::vector<normalize::TableRowView> views(1);
  // Rows 20 and 30 share their text on purpose, so they land in one ByCombined list and the
  // distance rule has to choose.
  views[0].Rows = {Row(10, {10, 11}, "甲  ·  乙"), Row(20, {20, 21}, "丙  ·  丁"), Row(30, {30, 31}, "丙  ·  丁")};
  const auto index = buildTableRowViewIndex(views);

  // Leader 10 whose own row reads differently: the rows listed under the text win.
  const auto* byText = resolveTableRowView(index, 10, "丙  ·  丁");
  ASSERT_NE(byText, nullptr);
  // Paragraph 10 belongs to neither listed row, so distance decides: 10 to leader 20 against 20 to
  // leader 30.
  EXPECT_EQ(byText->LeaderSegIndex, 20) << "nearest leader of the rows sharing the text";
  // Nothing listed under the text: back to the leader row.
  const auto* fallback = resolveTableRowView(index, 10, "别的文字");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->LeaderSegIndex, 10);
  // An empty text takes the leader's row at once.
  EXPECT_EQ(resolveTableRowView(index, 31, "")->LeaderSegIndex, 30);
  // Index 99 neither leads nor belongs to a row, and an empty text is not looked up in the text
  // list.
  EXPECT_EQ(resolveTableRowView(index, 99, ""), nullptr);
}

// Index 21 is a member of row 20 and 30 leads its own row. The others go by distance: 24 is 4 from
// 20 and 6 from 30, 25 is 5 from both and keeps the earlier row, and 26 flips to 30.
TEST(PickTableRowViewByCombined, MembershipThenNearestLeaderFirstOnTies) {
  const auto r1 = Row(10, {10, 11}, "x");
  const auto r2 = Row(20, {20, 21}, "x");
  const auto r3 = Row(30, {30, 31}, "x");
  const std::vector<const normalize::TableRowViewRow*> rows{&r1, &r2, &r3};
  struct Case {
    int index;
    int wantLeader;
  } cases[] = {{21, 20}, {30, 30}, {24, 20}, {25, 20}, {26, 30}, {0, 10}, {100, 30}};
  for (const auto& c : cases) EXPECT_EQ(pickTableRowViewByCombined(rows, c.index)->LeaderSegIndex, c.wantLeader) << c.index;
  EXPECT_EQ(pickTableRowViewByCombined({&r3}, 0), &r3) << "one row is taken whatever the index";
  EXPECT_EQ(pickTableRowViewByCombined({}, 0), nullptr);
}

TEST(WholeParagraphSpan, EmptyAfterMarkupStrippingGivesNone) {
  // The first paragraph is not empty as stored; it becomes empty once its markup is stripped,
  // which is the case under test.
  auto paras = Layout({{"<w:p><w:r><w:t></w:t></w:r></w:p>"}, {"<w:p><w:r><w:t>投标函</w:t></w:r></w:p>"}}, "a");
  StripCache cache;
  EXPECT_FALSE(wholeParagraphSpanDTO(paras[0], &cache));
  auto whole = wholeParagraphSpanDTO(paras[1], &cache);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->LocalEnd, 3) << "counts runes of the stripped text";
  EXPECT_EQ(whole->SegIndex, 1);

  normalize::TableRowViewRow row = Row(0, {0, 1}, "");
  EXPECT_FALSE(projectTableRowViewSpans(paras, row, &cache)) << "a leader without text cannot be projected";
  // The same two paragraphs with the roles swapped: member 0 has no text and member 1 is the
  // leader itself, so neither becomes an extra.
  row = Row(1, {0, 1}, "");
  auto spans = projectTableRowViewSpans(paras, row, &cache);
  ASSERT_TRUE(spans);
  EXPECT_TRUE(spans->Extras.empty()) << "an empty member adds no span";
}

TEST(SpansFromCleanRange, ThreeParagraphsGiveOnePrimaryAndTwoExtras) {
  const auto paras = Layout({{"第一段文字"}, {"第二段文字"}, {"第三段文字"}, {"第四段"}}, "a");
  anchor::OffsetIndex index(paras);
  // From the middle of paragraph 0 into the middle of paragraph 2.
  const int start = paras[0].Start + 6;  // two runes in
  const int end = paras[2].Start + 9;    // three runes in
  auto spans = spanDTOsFromCleanRange(&index, start, end, 0);
  ASSERT_TRUE(spans.Primary);
  EXPECT_EQ(spans.Primary->SegIndex, 0) << "the side's own paragraph carries no index";
  EXPECT_EQ(spans.Primary->LocalStart, 2);
  EXPECT_EQ(spans.Primary->LocalEnd, 5);
  ASSERT_EQ(spans.Extras.size(), 2u);
  EXPECT_EQ(spans.Extras[0].SegIndex, 1);
  EXPECT_EQ(spans.Extras[1].SegIndex, 2);
  EXPECT_EQ(spans.Extras[1].LocalEnd, 3);

  // The range covers paragraph 1 alone while the side's own paragraph is 0, so the primary has to
  // carry the index.
  auto moved = spanDTOsFromCleanRange(&index, paras[1].Start, paras[1].End, 0);
  ASSERT_TRUE(moved.Primary);
  EXPECT_EQ(moved.Primary->SegIndex, 1) << "a primary in another paragraph names it";
  // An empty range and a missing index both end before anything is mapped.
  EXPECT_FALSE(spanDTOsFromCleanRange(&index, 5, 5, 0).Primary);
  EXPECT_FALSE(spanDTOsFromCleanRange(nullptr, 0, 5, 0).Primary);
}

TEST(AttachSpanGlobal, MovesToTheBlockAndSkipsEmptySpans) {
  const auto paras = Layout({{"第一段文字"}, {"第二段文字"}}, "a");
  // Local 2..2 is empty, so even the block id that names paragraph 1 must not change SegIndex.
  MatchSpanDTO empty{0, "a/b1", 2, 2};
  attachSpanGlobal(empty, paras, 0);
  EXPECT_EQ(empty.GlobalStart, 0);
  EXPECT_EQ(empty.GlobalEnd, 0);
  EXPECT_EQ(empty.SegIndex, 0);

  MatchSpanDTO other{0, "a/b1", 1, 3};
  attachSpanGlobal(other, paras, 0);
  EXPECT_EQ(other.SegIndex, 1) << "the block id names paragraph 1";
  // Paragraph 0 has 5 runes plus the newline, so paragraph 1 starts at global rune 6 and the span
  // becomes 7..9.
  EXPECT_EQ(other.GlobalStart, paras[1].GlobalStart + 1);
  EXPECT_EQ(other.GlobalEnd, paras[1].GlobalStart + 3);

  // With no block id and SegIndex 0, the argument 7 is the last source left, and the document has
  // just two paragraphs.
  MatchSpanDTO unknown{0, "", 0, 2};
  attachSpanGlobal(unknown, paras, 7);
  EXPECT_EQ(unknown.GlobalEnd, 0) << "no paragraph has the index";
}

TEST(StripCache, StripsEachDistinctTextOnce) {
  StripCache cache;
  const std::string marked = "<w:p><w:r><w:t>报价</w:t></w:r></w:p>";
  const std::string* first = &cache.Strip(marked);
  EXPECT_EQ(*first, "报价");
  // Equal addresses show that the second call returned the stored entry and did not strip the text
  // anew.
  EXPECT_EQ(&cache.Strip(marked), first);
  cache.Strip("plain");
  // Two distinct texts went in over three calls.
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace tendra::app
