/*
 * Checks the table-row channel from its single rules up to whole documents. Hand-built rows and
 * cell paragraphs pass through worthiness, similarity and tie-breaking, then through the
 * three-pass collector; bare matches made from indexes go through merging, cell dropping,
 * difference spans and the sums per pair of tables. The last tests send parsed fixture bids
 * through matchOnePair, where these stages act together. The table builder gives its paragraphs
 * running indexes, so an expected SegAIndex or SegBIndex is the position of a row's first cell.
 * Long texts come from HanRun with bases far apart, so that rows share just the runes a case
 * intends.
 */
#include "backend/domain/similarity/table_rows.h"

#include <gtest/gtest.h>

#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// Builds a row straight from its cell keys, without paragraphs. Empty keys stay in CellKeys, where
// they count as cells and hold their position, but add neither text nor separator to JoinedText:
// {"", "x"} has two cells and the joined text "x". The row's one member is its leader.
logicalTableRow Row(std::vector<std::string> keys, int row = 0, int table = 0, int leader = 0) {
  logicalTableRow r;
  r.TableOrd = table;
  r.Row = row;
  r.LeaderIndex = leader;
  r.CellKeys = std::move(keys);
  std::string joined;
  for (const std::string& k : r.CellKeys) {
    if (k.empty()) continue;
    if (!joined.empty()) joined += normalize::kTableRowSep;
    joined += k;
  }
  r.JoinedText = joined;
  r.cleanJoined = CompareClean(joined);
  r.MemberIndexes = {leader};
  return r;
}

// The cases come in near pairs that differ in one property. With no strong cell, the length of the
// joined text decides: the short five-rune case has 2 + 2 + 5 = 9 runes before separators and
// fails, the long one has 2 + 4 * 5 = 22 and passes.
TEST(TableRowWorthTest, Cases) {
  const std::string five = HanRun(0x7000, 5);  // not a name: five runes
  struct Case {
    const char* name;
    logicalTableRow row;
    bool worthy;
  } cases[] = {
      {"all generic", Row({"序号", "1", "姓名"}), false},
      {"a person name is strong", Row({"序号", "1", "姓名", "张三"}), true},
      {"one non-empty cell", Row({"", HanRun(0x4E00, 12)}), false},
      {"four digits are not generic", Row({"2024", "序号"}), false},  // not strong and short
      {"one to three full-width digits are generic", Row({"１２", "序号"}), false},
      {"a generic cell beside a long cell", Row({"１２", HanRun(0x4E00, 8)}), true},
      {"five Han runes, joined text short", Row({"序号", "数量", five}), false},
      {"five Han runes, joined text of 20", Row({"序号", five, HanRun(0x7100, 5), HanRun(0x7200, 5), HanRun(0x7300, 5)}),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(rowIsMatchWorthy(8, c.row), c.worthy) << c.name;
  // "2024" is a real cell: beside a second real cell of 8 runes the row counts.
  EXPECT_TRUE(rowIsMatchWorthy(8, Row({"2024", HanRun(0x4E00, 8)})));
  EXPECT_FALSE(rowIsMatchWorthy(8, Row({"12", "序号", "备注"})));

  // A row with one filled cell fails above even at 12 runes; the title flag lifts that rule, and
  // the cell's own length then decides. The seven-rune title is tried with minN 0 because it would
  // pass if 0 were taken literally.
  logicalTableRow title = Row({HanRun(0x4E00, 8)});
  title.TitleRow = true;
  EXPECT_TRUE(rowIsMatchWorthy(8, title));
  title = Row({HanRun(0x4E00, 7)});
  title.TitleRow = true;
  EXPECT_FALSE(rowIsMatchWorthy(0, title)) << "minN 0 counts as 8";
}

TEST(TableRowSimilarityTest, Scores) {
  const std::string a40 = HanRun(0x4E00, 40);
  std::string b40 = a40;
  // A Han rune of this range takes three bytes in UTF-8, so the last three bytes are exactly the
  // last rune. The new one lies outside the 40 runes of a40, which leaves 39 of 40 positions equal
  // and gives the expected 0.975.
  b40.replace(b40.size() - 3, 3, "\xE9\xBE\xA5");  // the last rune differs
  // Gives two rows whose four keys all differ, so the cell rate is 0 and the score must come from
  // the clean texts put in afterwards. JoinedText still holds the keys and no longer agrees with
  // cleanJoined.
  auto texts = [](std::string a, std::string b) {
    logicalTableRow x = Row({"a1", "a2", "a3", "a4"});
    logicalTableRow y = Row({"b1", "b2", "b3", "b4"});
    x.cleanJoined = std::move(a);
    y.cleanJoined = std::move(b);
    return std::make_pair(x, y);
  };
  // The length ratio is twice the shorter length over the sum of both. 17 against 23 runes gives
  // 34 / 40 = 0.85, which is still accepted; one rune more gives 34 / 41, about 0.829, and the
  // pair is refused. In the cell cases the larger cell count divides: three equal keys against a
  // row with a fourth, empty cell give 3 / 4.
  const std::string a17 = HanRun(0x5000, 17);
  struct Case {
    const char* name;
    logicalTableRow a;
    logicalTableRow b;
    bool accepted;
    double score;
  } cases[] = {
      {"all cells equal", Row({"甲方", "乙方", "丙方"}), Row({"甲方", "乙方", "丙方"}), true, 1.0},
      {"three of four cells", Row({"甲方", "乙方", "丙方", "丁方"}), Row({"甲方", "乙方", "丙方", "戊方"}), true, 0.75},
      {"equal keys, other count", Row({"甲方", "乙方", "丙方"}), Row({"甲方", "乙方", "丙方", ""}), true, 0.75},
      {"identical clean texts", texts(a40, a40).first, texts(a40, a40).second, true, 1.0},
      {"near exact", texts(a40, b40).first, texts(a40, b40).second, true, 0.975},
      {"length ratio exactly 0.85", texts(a17, a17 + HanRun(0x6000, 6)).first,
       texts(a17, a17 + HanRun(0x6000, 6)).second, true, 0.85},
      {"length ratio below", texts(a17, a17 + HanRun(0x6000, 7)).first, texts(a17, a17 + HanRun(0x6000, 7)).second,
       false, 0},
      {"empty clean text", texts("", a40).first, texts("", a40).second, false, 0},
  };
  for (Case& c : cases) {
    // The row builder filled JoinedText from the keys, so it is cleared as well; the row then has
    // no text in either form.
    if (std::string(c.name) == "empty clean text") c.a.JoinedText.clear();
    const RowScore s = rowSimilarityScore(c.a, c.b);
    EXPECT_EQ(s.accepted, c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_NEAR(s.score, c.score, 1e-12) << c.name;
    }
  }
  // Two rows without cells have a larger cell count of 0; the rate must be 0 and not the result of
  // a division by zero.
  EXPECT_EQ(rowCellMatchRate(Row({}), Row({})), 0);
}

TEST(TableRowHelpersTest, SharedCellsWindowsAndTieBreaks) {
  const std::string eight = HanRun(0x4E00, 8);
  // The three cells are equal in both rows, but at a minimum of 8 runes just the first counts; the
  // others have one and two runes.
  EXPECT_EQ(countIdenticalCellsGeN(8, Row({eight, "男", "张三"}), Row({eight, "男", "张三"})), 1);
  EXPECT_EQ(countIdenticalCellsGeN(8, Row({"x", eight}), Row({eight, "x"})), 0) << "by position only";
  // A window of 0 runes is shared by any two texts. A text shorter than the window shares none, so
  // "abc" fails for n = 4 though "abcd" contains it. The last pair has "abc" in common, one rune
  // short of the window.
  EXPECT_TRUE(hasSharedRuneWindow("abc", "xyz", 0));
  EXPECT_FALSE(hasSharedRuneWindow("abc", "abcd", 4));
  EXPECT_TRUE(hasSharedRuneWindow("xxabcd", "abcdyy", 4));
  EXPECT_FALSE(hasSharedRuneWindow("xxabcd", "abcyy", 4));

  // Row 5 of table 1 is the fixed side. The candidates below are ranked by row distance, then A's
  // own table, then the lower row, then the lower leader. In each case a later criterion often
  // points the other way (leader 90 against 10), so a wrong order of the criteria shows.
  const logicalTableRow a = Row({}, 5, 1, 50);
  struct Case {
    const char* name;
    logicalTableRow b;
    logicalTableRow c;
    bool prefer;
  } cases[] = {
      {"nearer row", Row({}, 6, 2, 90), Row({}, 3, 1, 10), true},
      {"same distance, A's table", Row({}, 4, 1, 90), Row({}, 6, 2, 10), true},
      {"same distance, other table", Row({}, 6, 2, 10), Row({}, 4, 1, 90), false},
      {"then the lower row", Row({}, 4, 2, 90), Row({}, 6, 2, 10), true},
      {"then the lower leader", Row({}, 5, 2, 11), Row({}, 5, 2, 12), true},
      {"equal leaders", Row({}, 5, 2, 12), Row({}, 5, 2, 12), false},
  };
  // The comparison is strict: a candidate equal in every criterion is not preferred, so the
  // current best stays and the outcome does not change on a full tie.
  for (const Case& c : cases) EXPECT_EQ(rowAlignPrefer(a, c.b, c.c), c.prefer) << c.name;
}

// Table paragraphs: one per cell, keyed "t/<table>/r/<row>/c/<col>".
struct Tables {
  std::vector<normalize::Paragraph> paras;
  // Appends one row. Index continues over rows and tables, so it equals the paragraph's place in
  // paras, and the first cell added for a row becomes its leader. Rows must therefore be added in
  // document order for the indexes to make sense.
  void Add(int table, int row, const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      normalize::Paragraph p;
      p.Index = static_cast<int>(paras.size());
      p.Text = cells[c];
      p.BlockType = "table";
      p.PathKey = "t/" + std::to_string(table) + "/r/" + std::to_string(row) + "/c/" + std::to_string(c);
      p.TableOrd = table;
      p.TableRow = row;
      p.TableCol = static_cast<int>(c);
      paras.push_back(p);
    }
  }
};

TEST(TableRowChannelTest, ThreePasses) {
  const std::string name = HanRun(0x4E00, 10);
  const std::string cert = HanRun(0x5000, 10);
  const std::string shared = HanRun(0x6000, 9);
  Tables a, b;
  // Row 0: the same row (pass 1, score 1). Row 1: one shared strong cell
  // beside different cells (pass 2, score 1/3). Row 2: a shared stretch inside
  // different cells (pass 3, score 0.5). Row 3: only a seven-rune cell shared.
  a.Add(0, 0, {name, cert, HanRun(0x7000, 10)});
  // The shared cell has nine runes, above the minimum of 8 used in the call; one equal cell of
  // three gives the score 1/3, too low for pass 1.
  a.Add(0, 1, {shared, HanRun(0x7100, 12), HanRun(0x7200, 12)});
  a.Add(0, 2, {HanRun(0x8000, 3) + shared, HanRun(0x8100, 12)});
  a.Add(0, 3, {HanRun(0x9000, 7), HanRun(0x9100, 12)});
  // B's rows start at paragraphs 0, 3, 6, 8 and 11. Its row 0 is filler that matches nothing, and
  // the copy of A's row 0 sits in row 3, which shows that equal rows are found at different row
  // numbers.
  b.Add(0, 0, {HanRun(0x7300, 12), HanRun(0x7400, 12), HanRun(0x7500, 12)});
  b.Add(0, 1, {shared, HanRun(0x7600, 12), HanRun(0x7700, 12)});
  b.Add(0, 2, {shared + HanRun(0x8200, 3), HanRun(0x8300, 12)});
  b.Add(0, 3, {name, cert, HanRun(0x7000, 10)});
  b.Add(0, 4, {HanRun(0x9000, 7), HanRun(0x9200, 12)});
  auto got = CollectTableRowChannelMatchesContext({}, 8, a.paras, b.paras);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 3u);
  // Matches come in pass order. A's leaders 0, 3 and 6 happen to ascend as well, because its rows
  // were laid out in the order of the passes.
  const SegmentMatch& m1 = (*got)[0];
  EXPECT_EQ(m1.SegAIndex, 0);
  EXPECT_EQ(m1.SegBIndex, 8);
  EXPECT_DOUBLE_EQ(m1.Score, 1.0);
  EXPECT_EQ(m1.EvidenceTier, "red");
  EXPECT_TRUE(m1.IsTableRowMatch && m1.IsDualEvidence);
  EXPECT_EQ(m1.TableRowMembersB, (std::vector<int>{8, 9, 10}));
  EXPECT_TRUE(m1.AnchorEvidence->DiffStruct().empty()) << "identical rows get no spans";
  const SegmentMatch& m2 = (*got)[1];
  EXPECT_EQ(m2.SegAIndex, 3);
  EXPECT_EQ(m2.SegBIndex, 3);
  EXPECT_NEAR(m2.Score, 1.0 / 3, 1e-12);
  EXPECT_EQ(m2.EvidenceTier, "blue");
  EXPECT_FALSE(m2.AnchorEvidence->DiffStruct().empty());
  const SegmentMatch& m3 = (*got)[2];
  EXPECT_EQ(m3.SegAIndex, 6);
  EXPECT_EQ(m3.SegBIndex, 6);
  EXPECT_DOUBLE_EQ(m3.Score, 0.5);
  EXPECT_DOUBLE_EQ(m3.NgramScore, 0.5);
  // The match carries the joined text of the whole row with its separator, not the text of the
  // leader cell its index points to.
  EXPECT_EQ(m3.TextA, HanRun(0x8000, 3) + shared + normalize::kTableRowSep + HanRun(0x8100, 12));

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = CollectTableRowChannelMatchesContext(stop.get_token(), 8, a.paras, b.paras);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(IsCancellation(cancelled.error()));
  // An empty side is a normal result with no matches, unlike cancellation, which is an error.
  auto none = CollectTableRowChannelMatchesContext({}, 8, a.paras, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// A's row 1 scores 1 with all three rows of B. Row 1 of B is at distance 0 and the others at
// distance 1, so it wins although row 0 comes first. A's row 0 shares nothing, which leaves one
// match.
TEST(TableRowChannelTest, EqualScoresGoToTheSameRowNumber) {
  const std::string x = HanRun(0x4E00, 10);
  const std::string y = HanRun(0x5000, 10);
  Tables a, b;
  a.Add(0, 0, {HanRun(0x6000, 10), HanRun(0x6100, 10)});
  a.Add(0, 1, {x, y});
  b.Add(0, 0, {x, y});
  b.Add(0, 1, {x, y});
  b.Add(0, 2, {x, y});
  auto got = CollectTableRowChannelMatchesContext({}, 8, a.paras, b.paras);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].SegBIndex, 2) << "row 1 of B, the leader of its row";
}

// A match with indexes and row members alone; its texts stay empty, which is enough for the rules
// that look at positions.
SegmentMatch M(int a, int b, bool row = false, std::vector<int> membersA = {}, std::vector<int> membersB = {}) {
  SegmentMatch m;
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.IsTableRowMatch = row;
  m.TableRowMembersA = std::move(membersA);
  m.TableRowMembersB = std::move(membersB);
  return m;
}

// Reduces matches to their index pairs in list order, so that one comparison covers both which
// matches stay and where they stand.
std::vector<std::pair<int, int>> Pairs(const std::vector<SegmentMatch>& ms) {
  std::vector<std::pair<int, int>> out;
  for (const SegmentMatch& m : ms) out.emplace_back(m.SegAIndex, m.SegBIndex);
  return out;
}

TEST(TableRowMergeTest, Rules) {
  const std::vector<SegmentMatch> main{M(1, 1), M(11, 22), M(10, 99), M(5, 20), M(12, 30), M(7, 8)};
  EXPECT_EQ(Pairs(MergeWithTableRowMatches(main, {})), Pairs(main));
  const std::vector<SegmentMatch> rows{M(10, 20, true, {10, 11}, {20, 21}), M(12, 30, true, {12}, {30}),
                                       M(40, 50, true, {40, 41}, {50, 51})};
  // 11/22: A inside a matched row, B not in one: stays; 5/20: B is a leader only:
  // stays; 10/99: A leader: goes; 12/30: the same pair as a row: goes.
  std::vector<SegmentMatch> main2 = main;
  // Paragraph 41 belongs to the A side of 40/50 and 21 to the B side of 10/20. Neither is the
  // leader on A, so the leader rule does not reach this match; it goes because both ends lie
  // inside matched rows, even though these belong to different row matches.
  main2.push_back(M(41, 21));  // inside two matched rows that were matched to others
  EXPECT_EQ(Pairs(MergeWithTableRowMatches(main2, rows)),
            (std::vector<std::pair<int, int>>{{1, 1}, {11, 22}, {5, 20}, {7, 8}, {10, 20}, {12, 30}, {40, 50}}));
}

TEST(TableRowMergeTest, DropOfIndependentCellMatches) {
  Tables a;
  a.Add(0, 0, {"甲方单位", "乙方单位"});
  normalize::Paragraph body;
  body.Index = 2;
  body.Text = "正文";
  a.paras.push_back(body);
  // Paragraphs 0 and 1 are cells and 2 is body text, and the same list serves as both sides. 0/2
  // touches a cell on A and 2/1 one on B, so both go. 0/0 is spared by its row flag, and 9/9
  // points at no paragraph and is kept.
  const std::vector<SegmentMatch> ms{M(0, 2), M(2, 1), M(2, 2), M(0, 0, true), M(9, 9)};
  EXPECT_EQ(Pairs(dropIndependentTableCellMatches(ms, a.paras, a.paras)),
            (std::vector<std::pair<int, int>>{{2, 2}, {0, 0}, {9, 9}}));
}

TEST(TableRowMergeTest, ChannelDiffSpans) {
  std::vector<SegmentMatch> ms(3);
  ms[0].TextA = "甲乙";
  ms[0].TextB = "甲丙";
  ms[1].TextA = "甲 乙";  // differs only in a blank between Han characters
  ms[1].TextB = "甲乙";
  ms[2].TextA = ms[2].TextB = "甲乙";
  ASSERT_TRUE(attachTableDiffStructContext({}, ms).has_value());
  ASSERT_TRUE(ms[0].AnchorEvidence);
  EXPECT_TRUE(ms[0].AnchorEvidence->Tier.empty());
  ASSERT_EQ(ms[0].AnchorEvidence->DiffStruct().size(), 1u);
  // Positions count runes and the end is exclusive: the second character is 1 to 2, where byte
  // offsets would give 3 to 6. The match had no anchor evidence before, so the call creates one to
  // hold the spans and leaves its tier empty.
  EXPECT_EQ(ms[0].AnchorEvidence->DiffStruct()[0].StartA, 1);
  EXPECT_EQ(ms[0].AnchorEvidence->DiffStruct()[0].EndB, 2);
  EXPECT_FALSE(ms[1].AnchorEvidence);
  EXPECT_FALSE(ms[2].AnchorEvidence);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(attachTableDiffStructContext(stop.get_token(), ms).has_value());
}

TEST(TablePairEvidenceTest, TiersAndOneToOne) {
  // Tables of `rows` rows of 2 x `half` clean runes (two cells and the
  // separator's dot); matched characters over the larger table's characters
  // decide the tier.
  auto table = [](Tables& t, int ord, int rows, char32_t base, int half = 5) {
    // A row counts half + (half - 1) + 1 = 2 * half characters, the last being the separator's
    // dot. With half 50, ten rows make 1000; with the default 5, two rows make 20. The step
    // between row bases is the same 2 * half, so rows of a table do not overlap.
    for (int r = 0; r < rows; ++r) {
      const char32_t at = base + static_cast<char32_t>(r * 2 * half);
      t.Add(ord, r, {HanRun(at, half), HanRun(at + static_cast<char32_t>(half), half - 1)});
    }
  };
  struct Case {
    int matchedChars;
    const char* tier;
  } cases[] = {{900, "red"}, {700, "orange"}, {699, "blue"}, {500, "blue"}, {499, ""}};
  // 700 and 699 lie on either side of a tier step, 500 and 499 on either side of the 0.5 floor.
  // Dividing by the smaller table would give 499 / 800, about 0.62, and an entry where none is
  // expected.
  for (const Case& c : cases) {
    Tables a, b;
    table(a, 0, 10, 0x4E00, 50);  // 1000 characters
    table(b, 0, 10, 0x6000, 40);  // 800: the larger table is the denominator
    // One match whose longer clean text has the matched character count.
    SegmentMatch m = M(0, 0, true);
    // The matched count is taken from the match's own texts, while its indexes serve to find the
    // tables. The two lengths differ widely so that using the shorter one would show at once.
    m.TextA = HanRun(0x8000, c.matchedChars);
    m.TextB = HanRun(0x8000, 1);
    const auto got = AggregateTablePairEvidence(a.paras, b.paras, {m});
    if (std::string(c.tier).empty()) {
      EXPECT_TRUE(got.empty()) << c.matchedChars;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.matchedChars;
    EXPECT_EQ(got[0].Tier, c.tier) << c.matchedChars;
    EXPECT_DOUBLE_EQ(got[0].Coverage, c.matchedChars / 1000.0);
    EXPECT_EQ(got[0].RowsA, 10);
    EXPECT_EQ(got[0].MatchedRows, 1);
  }

  // Table 0 of A matches tables 0 and 1 of B equally: the lower ordinal of B
  // wins, and table 1 of B still pairs with table 1 of A. A small table's
  // coverage is capped at 1.
  Tables a, b;
  // Each table has two rows of two cells, so table 0 covers paragraphs 0 to 3 and table 1 starts
  // at 4; that is why index 4 stands for table 1 in the matches below.
  table(a, 0, 2, 0x4E00);
  table(a, 1, 2, 0x5000);
  table(b, 0, 2, 0x6000);
  table(b, 1, 2, 0x7000);
  SegmentMatch big = M(0, 0, true);
  big.TextA = HanRun(0x8000, 100);
  SegmentMatch big2 = M(0, 4, true);
  big2.TextA = HanRun(0x8000, 100);
  SegmentMatch other = M(4, 4, true);
  other.TextA = HanRun(0x8000, 15);
  // The match with table 1 of B is passed first, so the tie must be settled by ordinal and not by
  // input order. Both ties have 100 matched characters over 20, capped to 1. Once 0/0 is taken,
  // 0/1 is out, and 1/1 remains with 15 / 20 = 0.75.
  const auto got = AggregateTablePairEvidence(a.paras, b.paras, {big2, big, other});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].TableOrdA, 0);
  EXPECT_EQ(got[0].TableOrdB, 0);
  EXPECT_DOUBLE_EQ(got[0].Coverage, 1.0);
  EXPECT_EQ(got[0].SampleSegB, 0);
  EXPECT_EQ(got[1].TableOrdA, 1);
  EXPECT_EQ(got[1].TableOrdB, 1);
  EXPECT_EQ(got[1].Tier, "orange");  // 15 of 20 characters
  EXPECT_TRUE(AggregateTablePairEvidence(a.paras, b.paras, {}).empty());
}

// Returns null after a failed expectation, since the fatal ASSERT macros cannot be used in a
// function that returns a value. The service is static and built once for all calls.
normalize::NormalizedDocumentPtr LoadFixture(const std::string& name) {
  static auto service = normalize::NewService();
  EXPECT_TRUE(service.has_value());
  if (!service) return nullptr;
  parse::docx::Parser docx;
  parse::pdf::Parser pdf;
  // The two parsers are sibling types, so one branch is cast to the common base to give the
  // conditional a single type. Both objects live until the function ends, which keeps the
  // reference valid.
  parse::Parser& parser = name.ends_with(".pdf") ? static_cast<parse::Parser&>(pdf) : docx;
  auto parsed = parser.Parse({}, std::string(TEST_DOCUMENTS_DIR) + "/" + name);
  EXPECT_TRUE(parsed.has_value()) << name;
  if (!parsed) return nullptr;
  normalize::Options options;
  options.IgnoreFooters = true;
  auto doc = normalize::Normalize(**service, {}, name, parsed->get(), options);
  EXPECT_TRUE(doc.has_value()) << name;
  return doc ? *doc : nullptr;
}

TEST(TableRowChannelTest, RealTablesAgainstTheirCopies) {
  struct Case {
    const char* file;
    int rowMatches;
    size_t tablePairs;
  } cases[] = {{"docx_tables_merged_nested.docx", 4, 2}, {"bid_road_original.docx", 5, 1}};
  for (const Case& c : cases) {
    const auto doc = LoadFixture(c.file);
    ASSERT_TRUE(doc);
    // Both sides hold the same document, so a row's best partner is itself and the two leader
    // indexes must agree, even where other rows have similar text.
    DocumentMap docs{{"a", doc}, {"b", doc}};
    MatchOptions o;
    o.EnableTableRowMatch = true;
    o.EnableExactRunsPass = true;
    const auto r = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, o);
    ASSERT_TRUE(r.has_value()) << c.file;
    int rowMatches = 0;
    for (const SegmentMatch& m : r->Result.Segments) {
      if (!m.IsTableRowMatch) continue;
      ++rowMatches;
      EXPECT_EQ(m.SegAIndex, m.SegBIndex) << m.TextA;
    }
    EXPECT_EQ(rowMatches, c.rowMatches) << c.file;
    ASSERT_EQ(r->Result.TablePairs.size(), c.tablePairs) << c.file;
    EXPECT_EQ(r->Result.TablePairs[0].Tier, "red") << c.file;
    for (const TablePairEvidence& t : r->Result.TablePairs) EXPECT_EQ(t.TableOrdA, t.TableOrdB) << c.file;
    // With the channel switched off the same pair must give no table pairs: these come from row
    // matches alone.
    o.EnableTableRowMatch = false;
    EXPECT_TRUE(matchOnePair({}, {}, "a", "b", docs, nullptr, 0, o)->Result.TablePairs.empty()) << c.file;
  }
}

TEST(TableRowChannelTest, PdfCopyGivesTheRowsItShares) {
  // The PDF reader gives the cells of a row on one baseline, so the edited copy
  // of the road bid has its price table as rows: the rows it shares with the
  // original are found as against the edited DOCX, and the PDF export of the
  // original matches every row.
  MatchOptions o;
  o.EnableTableRowMatch = true;
  // Counts the row matches of two fixtures. A failed run returns -1, which no real count can
  // equal; two failures would compare equal below, but the expectation inside has then already
  // failed the test.
  auto rows = [&](const char* a, const char* b) {
    DocumentMap docs{{"a", LoadFixture(a)}, {"b", LoadFixture(b)}};
    const auto r = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, o);
    EXPECT_TRUE(r.has_value());
    if (!r) return -1;
    int n = 0;
    for (const SegmentMatch& m : r->Result.Segments) n += m.IsTableRowMatch ? 1 : 0;
    return n;
  };
  EXPECT_EQ(rows("bid_road_original.docx", "bid_road_edited.pdf"), rows("bid_road_original.docx", "bid_road_edited.docx"));
  // Guards the equality above, which would also hold if both comparisons found no rows.
  EXPECT_GT(rows("bid_road_original.docx", "bid_road_edited.pdf"), 0);
  // 5 is the count the original gives against itself in the test before this one.
  EXPECT_EQ(rows("bid_road_original.docx", "bid_road_original_export.pdf"), 5);
}

}  // namespace
}  // namespace tendra::similarity
