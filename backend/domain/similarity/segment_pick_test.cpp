/*
 * Hand-made matches go through the pick order, the greedy pick, the near-exact priority pass and
 * the one-to-one pass, and the surviving index pairs are compared with expected lists. M and Dual
 * build matches without and with dual evidence, Doc builds the documents that pickSegmentMatches
 * reads, and Pairs reduces results to indexes. Text blocks taken from distant code points share no
 * runes, so each overlap in a test is a deliberate one. Most calls use a minimum overlap of 8 and
 * a threshold of 0.25.
 */
#include "backend/domain/similarity/segment_pick.h"

#include <gtest/gtest.h>

#include <memory>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// Both scores get the same value and no evidence or flag is set, so the rank of such a match rests
// on its score alone until a test adds more.
SegmentMatch M(int a, int b, double score, std::string ta, std::string tb) {
  SegmentMatch m;
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.Score = m.NgramScore = score;
  m.TextA = std::move(ta);
  m.TextB = std::move(tb);
  return m;
}

// The match is taken by value and gets a new AnchorEvidence, so the argument stays as it was and
// no two results share evidence. The tier is written in both places that hold it.
SegmentMatch Dual(SegmentMatch m, const std::string& tier, int maxAnchor) {
  m.IsDualEvidence = true;
  m.AnchorEvidence = std::make_shared<AnchorEvidence>();
  m.AnchorEvidence->Tier = tier;
  m.AnchorEvidence->MaxAnchor = maxAnchor;
  m.AnchorEvidence->AnchorTotal = maxAnchor;
  m.EvidenceTier = tier;
  return m;
}

// Result order is kept, so comparing with a PairList checks the sorting as well as the selection.
std::vector<std::pair<int, int>> Pairs(const std::vector<SegmentMatch>& ms) {
  std::vector<std::pair<int, int>> out;
  for (const SegmentMatch& m : ms) out.emplace_back(m.SegAIndex, m.SegBIndex);
  return out;
}
using PairList = std::vector<std::pair<int, int>>;

// Paragraph indexes equal list positions, which is what SegAIndex and SegBIndex in the matches
// refer to. With cells set, every paragraph becomes a table block with a key of its own,
// "t/0/r/1/c/0/p/0" for the second.
normalize::NormalizedDocument Doc(std::string format, const std::vector<std::string>& texts, bool cells = false) {
  normalize::NormalizedDocument d;
  d.SourceFormat = std::move(format);
  for (size_t i = 0; i < texts.size(); ++i) {
    normalize::Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = texts[i];
    if (cells) {
      p.BlockType = "table";
      p.PathKey = "t/0/r/" + std::to_string(i) + "/c/0/p/0";
    }
    d.Paragraphs.push_back(p);
  }
  return d;
}

TEST(PickOrderTest, RankThenMaxAnchorThenLengthDifference) {
  const std::string t = HanRun(0x4E00, 30);
  std::vector<SegmentMatch> ms{
      M(0, 0, 0.3, t, t + "甲乙丙"),             // rank 1 by score
      Dual(M(1, 1, 0.3, t, t), "orange", 15),   // rank 2
      Dual(M(2, 2, 0.3, t, t), "red", 20),      // rank 3, smaller anchor
      Dual(M(3, 3, 0.3, t, t), "red", 40),      // rank 3, larger anchor
      M(4, 4, 0.9, t, t + "甲乙"),              // rank 3 by score, no anchor, length difference 2
      M(5, 5, 0.9, t, t + "甲"),                // the same rank, difference 1
      M(6, 6, 0.6, t, t),                       // rank 2 by score
  };
  sortPickOrder(8, ms);
  // Rank 3 holds 3, 2, 5 and 4: anchors 40 and 20 lead, then length differences 1 and 2 settle the
  // two without an anchor. In rank 2 the anchor of 15 puts match 1 ahead of match 6, although 6
  // has the higher score.
  EXPECT_EQ(Pairs(ms), (PairList{{3, 3}, {2, 2}, {5, 5}, {4, 4}, {1, 1}, {6, 6}, {0, 0}}));
  // A score of 0.99 would give rank 3 on its own, so the heading flag must be looked at before the
  // score.
  SegmentMatch heading = M(0, 0, 0.99, "第一章", "第一章");
  heading.IsHeadingMatch = true;
  EXPECT_EQ(pickEvidenceRank(8, heading), 1);
  SegmentMatch cell = M(0, 0, 0.5, "一二三四五六七八", "一二三四五六七八");
  cell.IsTableCellMatch = true;
  EXPECT_EQ(tableCellTierOfMatch(8, cell), "red");
  // Only the last of eight runes differs now. At score 0.5 that lowers the tier to blue, while 0.9
  // below restores red with the texts still unequal.
  cell.TextB = "一二三四五六七九";
  EXPECT_EQ(tableCellTierOfMatch(8, cell), "blue");
  cell.Score = 0.9;
  EXPECT_EQ(tableCellTierOfMatch(8, cell), "red");
}

TEST(PickTest, NearExactPartnerKeepsOnlyNearExactPartners) {
  const std::string base = HanRun(0x4E00, 40);
  // The weaker match comes first in the input, so input order cannot explain why the 0.95 match
  // wins.
  const std::vector<SegmentMatch> ms{M(0, 7, 0.80, base + "甲", base + "乙"), M(0, 3, 0.95, base + "甲", base + "丙")};
  EXPECT_EQ(Pairs(pickSegmentMatches(ms, false, nullptr, nullptr, 8, false, 0.25)), (PairList{{0, 3}}));
  // The priority pass drops the same match on its own.
  EXPECT_EQ(Pairs(applyGlobalMainPairPriority(ms, false, false, false)), (PairList{{0, 3}}));
  // ... but not on an exempt PDF side.
  EXPECT_EQ(Pairs(applyGlobalMainPairPriority(ms, true, true, false)), (PairList{{0, 7}, {0, 3}}));
}

TEST(PickTest, ExactRunsClaimOnlyTheirPartOfAParagraph) {
  const std::string x = HanRun(0x4E00, 25);
  const std::string y = HanRun(0x5000, 25);
  const std::string a = x + "，" + y;
  // Different halves of paragraph A0: both picked.
  const std::vector<SegmentMatch> disjoint{M(0, 1, 0.6, a, x + HanRun(0x6000, 25)),
                                           M(0, 2, 0.5, a, HanRun(0x6100, 25) + y)};
  // A0 is 25 runes, a comma and 25 runes. The first match claims runes 0 to 25 and the second the
  // stretch starting at 26, so the intervals never meet.
  EXPECT_EQ(Pairs(pickSegmentMatches(disjoint, false, nullptr, nullptr, 8, true, 0.25)), (PairList{{0, 1}, {0, 2}}));
  // The same half twice: the first in pick order wins.
  const std::vector<SegmentMatch> overlapping{M(0, 1, 0.6, a, x + HanRun(0x6000, 25)),
                                              M(0, 2, 0.5, a, x + HanRun(0x6100, 25))};
  // Score counts only through the rank. Length differences are equal here, so if the ranks tie
  // too, the smaller SegBIndex puts (0, 1) first.
  EXPECT_EQ(Pairs(pickSegmentMatches(overlapping, false, nullptr, nullptr, 8, true, 0.25)), (PairList{{0, 1}}));
  // Without the exact-run pass a match claims its whole paragraph.
  EXPECT_EQ(Pairs(pickSegmentMatches(disjoint, false, nullptr, nullptr, 8, false, 0.25)), (PairList{{0, 1}}));
}

TEST(PickTest, PdfParagraphHoldingTwoDocxParagraphsMatchesBoth) {
  const std::string p1 = HanRun(0x4E00, 30);
  const std::string p2 = HanRun(0x5000, 30);
  const normalize::NormalizedDocument pdf = Doc("pdf", {p1 + p2, p1 + "。"});
  const normalize::NormalizedDocument docx = Doc("docx", {p1, p2});
  const std::vector<SegmentMatch> ms{Dual(M(0, 0, 0.5, p1 + p2, p1), "red", 30),
                                     Dual(M(0, 1, 0.5, p1 + p2, p2), "red", 30),
                                     Dual(M(1, 0, 0.45, p1 + "。", p1), "orange", 15)};
  // Both red matches claim all of A0, which is allowed only because A is the PDF side. The orange
  // match ranks lower, so B0 is already taken when its turn comes.
  std::vector<SegmentMatch> picked = pickSegmentMatches(ms, true, &pdf, &docx, 8, false, 0.25);
  EXPECT_EQ(Pairs(picked), (PairList{{0, 0}, {0, 1}}));  // (1, 0) overlaps DOCX paragraph 0
  picked = applyGlobalMainPairPriority(picked, true, true, false);
  EXPECT_EQ(Pairs(enforceStrictSegmentOneToOne(8, picked, true, true, false)), (PairList{{0, 0}, {0, 1}}));
  // One-to-one keeps every DOCX paragraph to one match, and the PDF side only
  // while it is exempt.
  EXPECT_EQ(Pairs(enforceStrictSegmentOneToOne(8, ms, true, true, false)), (PairList{{0, 0}, {0, 1}}));
  // With no exempt side, (0, 1) falls because A0 is used and (1, 0) because B0 is used.
  EXPECT_EQ(Pairs(enforceStrictSegmentOneToOne(8, ms, false, false, false)), (PairList{{0, 0}}));
  // Two DOCX files: the second match overlaps A0 and is not exempt.
  const normalize::NormalizedDocument docxA = Doc("docx", {p1 + p2, p1 + "。"});
  EXPECT_EQ(Pairs(pickSegmentMatches(ms, false, &docxA, &docx, 8, false, 0.25)), (PairList{{0, 0}}));
}

TEST(PickTest, TableCellPairsAndShortContainment) {
  const std::string cell = "投标人授权委托代理人";
  const normalize::NormalizedDocument a = Doc("docx", {cell, cell}, true);
  const normalize::NormalizedDocument b = Doc("docx", {cell, "投标人授权委托代表人"}, true);
  SegmentMatch same = M(0, 0, 0.55, cell, cell);
  // The two texts share their first eight runes and differ in the ninth. A shared run as long as
  // the minimum overlap does not carry a cell pair at score 0.55.
  SegmentMatch differ = M(1, 1, 0.55, cell, "投标人授权委托代表人");
  same.IsTableRowMatch = differ.IsTableRowMatch = true;  // cell pairs qualify only as table rows
  EXPECT_EQ(Pairs(pickSegmentMatches(std::vector<SegmentMatch>{same, differ}, false, &a, &b, 8, false, 0.25)),
            (PairList{{0, 0}}));
  same.IsTableRowMatch = false;
  EXPECT_TRUE(pickSegmentMatches(std::vector<SegmentMatch>{same}, false, &a, &b, 8, false, 0.25).empty());

  // 20 clean runes inside 40, sharing half of the longer: short containment.
  const std::string shortText = HanRun(0x4E00, 20);
  const std::string longText = shortText + HanRun(0x5000, 20);
  ASSERT_TRUE(isShortContainmentPair(shortText, longText));
  // Equal texts share 1.0 of the longer one, which is not below 0.8.
  EXPECT_FALSE(isShortContainmentPair(shortText, shortText));
  // The share is 65 of 105, about 0.62, so only the 64-rune limit rules this pair out.
  EXPECT_FALSE(isShortContainmentPair(HanRun(0x4E00, 65), HanRun(0x4E00, 65) + HanRun(0x5000, 40)));
  // A score of 0.6 clears the 0.25 threshold, so the refusal below comes from the lengths. The
  // cross-format flag or dual evidence alone is enough to let the same pair through.
  const SegmentMatch plain = M(0, 0, 0.6, shortText, longText);
  EXPECT_TRUE(pickSegmentMatches(std::vector<SegmentMatch>{plain}, false, nullptr, nullptr, 8, false, 0.25).empty());
  EXPECT_EQ(pickSegmentMatches(std::vector<SegmentMatch>{plain}, true, nullptr, nullptr, 8, false, 0.25).size(), 1u);
  EXPECT_EQ(pickSegmentMatches(std::vector<SegmentMatch>{Dual(plain, "orange", 20)}, false, nullptr, nullptr, 8, false,
                               0.25)
                .size(),
            1u);
  EXPECT_TRUE(pickLenRatioOK(HanRun(0x4E00, 30), HanRun(0x4E00, 50)));
  // The test is not symmetric. A at 30/50 = 0.6 of B passes and 30/51 = 0.588 fails, yet A at
  // 43/30 = 1.43 of B also fails, although its shorter text is 0.70 of the longer.
  EXPECT_FALSE(pickLenRatioOK(HanRun(0x4E00, 30), HanRun(0x4E00, 51)));
  EXPECT_FALSE(pickLenRatioOK(HanRun(0x4E00, 43), HanRun(0x4E00, 30)));
}

// A boilerplate pair recurring as a grid of cells of one content is picked as
// its matches are: the zip of the grid, each picked match with evidence of its
// own; a pair that recurs on one side only is left to the second phase.
TEST(PickTest, CellsOfOneContentArePickedAsTheirMatches) {
  const std::string boiler = HanRun(0x4E00, 40);
  const std::string once = HanRun(0x5000, 40);
  MatchCells cells;
  cells.contents = {Dual(M(1, 2, 1.0, boiler, boiler), "red", 40), Dual(M(9, 8, 0.7, once, once + "。"), "red", 40)};
  // The third number of a cell is the index of its content. The first content fills a 3 by 2 grid
  // and the second has two cells, which makes the 8 expanded matches.
  for (int a : {1, 4, 7})
    for (int b : {2, 5}) cells.cells.push_back({a, b, 0});
  for (int a : {9, 11}) cells.cells.push_back({a, 8, 1});
  const std::vector<SegmentMatch> expanded = cells.Expand();
  ASSERT_EQ(expanded.size(), 8u);
  EXPECT_NE(expanded[0].AnchorEvidence, expanded[1].AnchorEvidence);
  // Zipping A 1, 4, 7 with B 2, 5 gives two pairs and leaves 7 without a partner.
  EXPECT_EQ(Pairs(pickRepeatedPairMatches(expanded, 0.25)), (PairList{{1, 2}, {4, 5}}));
  std::vector<std::pair<int, int>> zipped;
  for (const MatchCell& c : pickRepeatedPairCells(cells, 0.25)) zipped.emplace_back(c.a, c.b);
  EXPECT_EQ(zipped, (PairList{{1, 2}, {4, 5}}));
  for (bool exactRuns : {false, true}) {
    const std::vector<SegmentMatch> fromCells = pickSegmentMatches(cells, false, nullptr, nullptr, 8, exactRuns, 0.25, 4);
    // (9, 8) comes from the second phase. (11, 8) has the same evidence but a larger SegAIndex, so
    // B8 is taken before its turn. The cells run on four threads and the expanded matches on one,
    // which also checks that the thread count changes nothing.
    EXPECT_EQ(Pairs(fromCells), (PairList{{1, 2}, {4, 5}, {9, 8}})) << exactRuns;
    EXPECT_EQ(Pairs(fromCells), Pairs(pickSegmentMatches(expanded, false, nullptr, nullptr, 8, exactRuns, 0.25)));
    ASSERT_EQ(fromCells.size(), 3u);
    // A picked match must own its evidence: if it pointed at the shared content, a later change to
    // one match would show in the others.
    EXPECT_NE(fromCells[0].AnchorEvidence, cells.contents[0].AnchorEvidence);
    EXPECT_EQ(fromCells[0].AnchorEvidence->MaxAnchor, 40);
  }
}

TEST(OneToOneTest, TableRowMembersBlockLaterMatches) {
  const std::string t = HanRun(0x4E00, 30);
  SegmentMatch row = Dual(M(4, 10, 0.9, t, t), "red", 30);
  row.IsTableRowMatch = true;
  row.TableRowMembersA = {4, 5, 6};
  row.TableRowMembersB = {10, 11};
  const std::vector<SegmentMatch> ms{row, Dual(M(5, 20, 0.9, t, t), "orange", 20),
                                     Dual(M(7, 11, 0.9, t, t), "orange", 20), Dual(M(8, 21, 0.9, t, t), "blue", 9)};
  // The red row goes first and blocks A 4 to 6 and B 10 to 11. That drops (5, 20) through A5 and
  // (7, 11) through B11, while the blue match touches no member and stays.
  EXPECT_EQ(Pairs(enforceStrictSegmentOneToOne(8, ms, false, false, false)), (PairList{{4, 10}, {8, 21}}));
  EXPECT_TRUE(enforceStrictSegmentOneToOne(8, {}, false, false, false).empty());
}

}  // namespace
}  // namespace tendra::similarity
