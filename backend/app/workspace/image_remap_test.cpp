// Image matches tied to figure paragraphs, table row views within their text
// budget, and the preview capability by format.
#include <gtest/gtest.h>

#include "backend/app/workspace/image_remap.h"
#include "backend/app/wire/table_row_dto.h"
#include "backend/domain/compare/span_merge.h"

namespace tendra::app {
namespace {

normalize::Paragraph Para(int index, const std::string& block, int figure, int page = 0, const std::string& label = "") {
  normalize::Paragraph p;
  p.Index = index;
  p.BlockID = block;
  p.FigureOrdinal = figure;
  p.Page = page;
  p.PageLabel = label;
  return p;
}

// Index equals list position except for the last paragraph.
std::vector<normalize::Paragraph> Paragraphs() {
  return {Para(0, "b0000", 0, 1),       Para(1, "b0001", 0, 1, "i"), Para(2, "b0002", 2),
          Para(3, "b0003", 1, 3, "iii"), Para(4, "b0004", 0, 3),      Para(5, "b0005", 4, 4, "iv"),
          Para(9, "b0009", 0, 7, "vii")};
}

TEST(ResolveImageSegAndFigure, ByFigureThenByBlockID) {
  const auto ps = Paragraphs();
  struct Case {
    int64_t figure, seg, wantIndex, wantFigure;
  } cases[] = {
      {1, 0, 3, 1},    // the figure paragraph
      {1, 5, 3, 1},    // the figure wins over the stored index
      {7, 4, 4, 7},    // no such figure: the block id of the stored index
      {3, 3, -1, 3},   // equal numbers are not looked up as a block id
      {7, 0, -1, 7},   // no figure, nothing stored
      {0, 0, -1, 0},   // nothing at all
      {-2, -4, -1, 0},
      {0, 2, 2, 2},    // the stored index read as a figure ordinal
      {0, 5, 5, 4},    // no figure 5: block b0005, taking its figure ordinal
      {0, 9, 9, 0},    // block b0009, beyond the list as a position: no figure
      {0, 8, -1, 8},   // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "figure " << c.figure << " seg " << c.seg);
    EXPECT_EQ(resolveImageSegAndFigure(ps, c.figure, c.seg), std::make_pair(c.wantIndex, c.wantFigure));
  }
  EXPECT_EQ(paraIndexFromBlockIDOnly(ps, -1), -1);
  EXPECT_EQ(paraIndexFromBlockIDOnly({Para(3, "b12345", 0)}, 12345), 3);
  EXPECT_EQ(paraIndexFromBlockIDOnly({Para(3, "b7", 0)}, 7), -1);
}

TEST(RemapImageCompareSegments, TakesPageAndLabelOnlyWhenMissing) {
  ImageCompareDTO c;
  ImageMatchDTO m;
  m.FigureOrdinalA = 1;  // paragraph 3: page 3, "iii"
  m.FigureOrdinalB = 4;  // paragraph 5: page 4, "iv"
  m.PageB = 2;
  c.Matches.push_back(m);
  ImageMatchDTO lost;
  lost.SegAIndex = 8;
  lost.PageLabelB = "kept";
  c.Matches.push_back(lost);
  const auto ps = Paragraphs();
  remapImageCompareSegments(&c, ps, ps);

  const ImageMatchDTO& a = c.Matches[0];
  EXPECT_EQ(a.SegAIndex, 3);
  EXPECT_EQ(a.PageA, 3);
  EXPECT_EQ(a.PageLabelA, "iii");
  EXPECT_EQ(a.SegBIndex, 5);
  EXPECT_EQ(a.PageB, 2);  // a stored page stays
  EXPECT_EQ(a.PageLabelB, "iv");

  const ImageMatchDTO& b = c.Matches[1];
  EXPECT_EQ(std::make_pair(b.SegAIndex, b.FigureOrdinalA), std::make_pair(int64_t{-1}, int64_t{8}));
  EXPECT_EQ(b.PageA, 0);
  EXPECT_EQ(b.PageLabelA, "");
  EXPECT_EQ(b.SegBIndex, -1);
  EXPECT_EQ(b.PageLabelB, "kept");

  remapImageCompareSegments(nullptr, ps, ps);  // nothing to do
}

TEST(DocumentPreviewCapability, OnlyDocIsTextOnly) {
  for (const char* f : {" DOC ", "doc", "Doc"}) EXPECT_EQ(documentPreviewCapability(f), "text_only") << f;
  for (const char* f : {"docx", "pdf", "", "do c"}) EXPECT_EQ(documentPreviewCapability(f), "") << f;
}

normalize::TableRowViewRow Row(int row, int leader, std::vector<int> members, std::string text) {
  normalize::TableRowViewRow r;
  r.Row = row;
  r.LeaderSegIndex = leader;
  r.MemberSegIndexes = std::move(members);
  r.CombinedText = std::move(text);
  normalize::TableViewCell cell;
  cell.Col = 0;
  cell.PathKey = "t/0/r/" + std::to_string(row) + "/c/0";
  cell.SegIndexes = {leader};
  cell.CleanKey = "not sent";
  r.Cells.push_back(cell);
  r.CellRuneOffsets = {0};
  r.TitleRowCandidate = true;
  return r;
}

// Which rows carry their combined text, table by table.
std::vector<std::vector<bool>> Carried(const std::vector<TableRowViewDTO>& views) {
  std::vector<std::vector<bool>> out;
  for (const auto& v : views) {
    out.emplace_back();
    for (const auto& r : v.Rows) out.back().push_back(!r.CombinedText.empty());
  }
  return out;
}

TEST(TableRowViewsToDTO, BudgetServesPairedRowsFirstAndEachPassStopsAtTheFirstMisfit) {
  const std::string big(100'000, 'x');
  normalize::TableRowView t1{1, {Row(0, 10, {10}, big), Row(1, 11, {11, 12}, big), Row(2, 13, {13}, " \t "),
                                 Row(3, 14, {14}, big)}};
  normalize::TableRowView t2{2, {Row(0, 20, {20, 21}, big), Row(1, 22, {22}, "short")}};
  const std::vector<normalize::TableRowView> views{t1, t2};
  const PairedRows paired{12, 20};  // a member of t1 row 1, the leader of t2 row 0

  struct Case {
    const char* name;
    const PairedRows* set;
    std::vector<std::vector<bool>> want;
  } cases[] = {
      // paired: t1r1, t2r0 (200,000 bytes); then t1r0 would pass the budget: the short t2r1 is not tried
      {"paired first", &paired, {{false, true, false, false}, {true, false}}},
      // in order: t1r0, t1r1; t1r3 does not fit and ends the only pass
      {"no set", nullptr, {{true, true, false, false}, {false, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Carried(tableRowViewsToDTO(views, c.set)), c.want) << c.name;

  const std::vector<normalize::TableRowView> small{{3, {Row(0, 1, {1}, "a  ·  b"), Row(1, 2, {2}, "   ")}}};
  EXPECT_EQ(Carried(tableRowViewsToDTO(small, &paired)), (std::vector<std::vector<bool>>{{true, false}}));
  EXPECT_TRUE(tableRowViewsToDTO({}, &paired).empty());
}

TEST(TableRowViewsToDTO, BudgetCountsTrimmedTextAndSendsItUntrimmed) {
  const std::string padded = "  " + std::string(kTableRowTextBudget, 'y') + "\n";
  const auto out = tableRowViewsToDTO({{0, {Row(0, 1, {1}, padded), Row(1, 2, {2}, "z")}}}, nullptr);
  EXPECT_EQ(out[0].Rows[0].CombinedText, padded);  // exactly the budget fits
  EXPECT_EQ(out[0].Rows[1].CombinedText, "");      // not one byte more
}

TEST(TableRowViewsToDTO, CopiesTheViewWithoutTitleMarksOrCleanKeys) {
  auto row = Row(4, 7, {7, 8}, "甲  ·  乙");
  row.Cells[0].ColSpan = 2;
  row.RowSpans = {4, 5};
  const auto out = tableRowViewsToDTO({{6, {row}}}, nullptr);
  EXPECT_EQ(ToJson(out[0]).dump(),
            R"({"tableOrd":6,"rows":[{"row":4,"leaderSegIndex":7,"memberSegIndexes":[7,8],)"
            R"("cells":[{"col":0,"pathKey":"t/0/r/4/c/0","segIndexes":[7],"colSpan":2}],"cellRuneOffsets":[0],)"
            R"("combinedText":"甲  ·  乙","sep":"  ·  ","rowSpans":[4,5]}]})");
  TableRowViewDTO bare{1, {TableRowViewRowDTO{}}};
  bare.Rows[0].Cells.push_back({});
  EXPECT_EQ(ToJson(bare).dump(),
            R"({"tableOrd":1,"rows":[{"row":0,"leaderSegIndex":0,"memberSegIndexes":[],"cells":[{"col":0}]}]})");
}

TEST(PairedTableRowLeaders, CollectsBothSidesOfTableRowMatches) {
  compare::MatchAnchor row;
  row.IsTableRowMatch = true;
  row.SegAIndex = 3;
  row.SegBIndex = 7;
  row.SpanA = anchor::MatchSpan{.SegIndex = 4};
  compare::MatchAnchor tender = row;
  tender.ExcludedByTender = true;
  tender.SegAIndex = 20;
  tender.SegBIndex = 21;
  tender.SpanA.reset();
  tender.SpanB = anchor::MatchSpan{.SegIndex = 22};
  compare::MatchAnchor body;
  body.SegAIndex = 10;
  body.SegBIndex = 11;
  body.SpanA = anchor::MatchSpan{.SegIndex = 12};
  EXPECT_EQ(pairedTableRowLeaders(std::vector<compare::MatchAnchor>{row, tender, body}),
            (PairedRows{3, 4, 7, 20, 21, 22}));
  EXPECT_TRUE(pairedTableRowLeaders(std::vector<compare::MatchAnchor>{}).empty());
}

}  // namespace
}  // namespace tendra::app
