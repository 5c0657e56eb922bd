/*
 * Checks the zip of repeated pairs, the greedy alignment and the evidence score on small hand-made
 * matches. The helper M builds a match from indexes, a score and optional texts, and Pairs reduces
 * results to index pairs, so that the expectations show both which matches were chosen and in what
 * order.
 */
#include "backend/domain/similarity/repeated_pairs.h"

#include <gtest/gtest.h>

#include <memory>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// Tier and anchor evidence stay unset, so overlap is counted from the texts unless a test adds
// evidence.
SegmentMatch M(int a, int b, double score, std::string ta = "", std::string tb = "") {
  SegmentMatch m;
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.Score = score;
  m.TextA = std::move(ta);
  m.TextB = std::move(tb);
  return m;
}

std::vector<std::pair<int, int>> Pairs(const std::vector<SegmentMatch>& ms) {
  std::vector<std::pair<int, int>> out;
  for (const SegmentMatch& m : ms) out.emplace_back(m.SegAIndex, m.SegBIndex);
  return out;
}

TEST(RepeatedPairsTest, GridOfCopiesZipsInOrder) {
  const std::string boiler = HanRun(0x4E00, 24);
  const std::string other = HanRun(0x6000, 24);
  std::vector<SegmentMatch> ms;
  // A boilerplate paragraph three times in A (1, 4, 7) and twice in B (2, 5):
  // all six cross matches, given out of order. A3 (7) emits nothing.
  for (int a : {7, 1, 4})
    for (int b : {5, 2}) ms.push_back(M(a, b, 0.9, boiler, boiler + " "));
  // A text pair that occurs twice in A but once in B gives nothing.
  ms.push_back(M(10, 20, 0.9, other, other));
  // Adds a second A index but no second B index, so the zip refuses the group, yet its signature
  // still counts twice and is one of the two keys below.
  ms.push_back(M(11, 20, 0.9, other, other));
  EXPECT_EQ(Pairs(pickRepeatedPairMatches(ms, 0.25)), (std::vector<std::pair<int, int>>{{1, 2}, {4, 5}}));
  // A minimum of 0 switches the pick off rather than admitting everything.
  EXPECT_TRUE(pickRepeatedPairMatches(ms, 0).empty());
  const auto keys = repeatedPairTextKeys(ms);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.contains(repeatedPairSignature(boiler, boiler)));
  EXPECT_EQ(repeatedPairSignature(boiler, " "), "");
}

TEST(RepeatedPairsTest, MatchesBelowTheMinimumJoinNoGroup) {
  const std::string t = HanRun(0x4E00, 24);
  const std::vector<SegmentMatch> ms{M(1, 1, 0.9, t, t), M(2, 2, 0.1, t, t)};
  EXPECT_TRUE(pickRepeatedPairMatches(ms, 0.25).empty());
  EXPECT_EQ(Pairs(pickRepeatedPairMatches(ms, 0.05)), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
  // A group whose A copies share one B partner emits one match: no zip.
  EXPECT_TRUE(zipOrderedPairMatches(std::vector<SegmentMatch>{M(1, 1, 1), M(2, 1, 1), M(2, 3, 1)}).size() == 2);
  // Index 1 takes B 1, its smallest; 2 and 3 only know B 1, now used. One emitted pair is below
  // the minimum of two, although B has two distinct indexes.
  EXPECT_TRUE(zipOrderedPairMatches(std::vector<SegmentMatch>{M(1, 1, 1), M(2, 1, 1), M(3, 1, 1), M(1, 2, 1)}).empty());
}

TEST(RepeatedPairsTest, GroupsFollowTheirFirstMatch) {
  const std::string x = HanRun(0x4E00, 24);
  const std::string y = HanRun(0x5000, 24);
  std::vector<SegmentMatch> ms{M(8, 8, 0.9, y, y), M(1, 1, 0.9, x, x), M(9, 9, 0.9, y, y), M(2, 2, 0.9, x, x)};
  EXPECT_EQ(Pairs(pickRepeatedPairMatches(ms, 0.25)), (std::vector<std::pair<int, int>>{{8, 8}, {9, 9}, {1, 1}, {2, 2}}));
  // Puts x first in the input, so its group now comes out first; the scores are equal and play no
  // part.
  std::swap(ms[0], ms[1]);
  EXPECT_EQ(Pairs(pickRepeatedPairMatches(ms, 0.25)), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {8, 8}, {9, 9}}));
}

TEST(AlignSegmentsTest, GreedyChainByScore) {
  const std::vector<SegmentMatch> ms{M(1, 1, 0.8), M(2, 2, 0.9), M(3, 3, 0.7), M(4, 0, 0.75)};
  // (4,0) scores above (3,3), but its B index lies before 2, so it is passed over.
  EXPECT_EQ(Pairs(AlignSegments(ms)), (std::vector<std::pair<int, int>>{{2, 2}, {3, 3}}));
  EXPECT_TRUE(AlignSegments({}).empty());
}

TEST(EvidenceScoreTest, OverlapOverMeanLength) {
  SegmentMatch anchored = M(0, 0, 1, "甲乙丙", "甲乙丙丁");
  anchored.AnchorEvidence = std::make_shared<AnchorEvidence>();
  anchored.AnchorEvidence->AnchorTotal = 0;  // counts the shorter trimmed text instead
  EXPECT_EQ(MatchOverlapRunes(anchored), 3);
  anchored.AnchorEvidence->AnchorTotal = 250;
  EXPECT_EQ(MatchOverlapRunes(anchored), 250);
  EXPECT_EQ(MatchOverlapRunes(M(0, 0, 1, "  ", " 甲乙 ")), 2);

  // Shares the anchor evidence, so it contributes 250; the orange match has none and adds its
  // shorter text, 350.
  SegmentMatch red = anchored;
  red.EvidenceTier = "red";
  SegmentMatch orange = M(1, 1, 1, HanRun(0x4E00, 350), HanRun(0x4E00, 400));
  orange.EvidenceTier = "orange";
  SegmentMatch none = M(2, 2, 1, "", "");
  const std::vector<SegmentMatch> ms{red, orange, none};
  const EvidenceAggregate agg = AggregateEvidenceScore(ms, 400, 600);
  EXPECT_EQ(agg.Red, 1);
  EXPECT_EQ(agg.Orange, 1);
  EXPECT_EQ(agg.Blue, 0);
  EXPECT_DOUBLE_EQ(agg.Score, 1.0);  // 600 over 500, capped
  EXPECT_DOUBLE_EQ(AggregateEvidenceScore(std::vector<SegmentMatch>{orange}, 3000, 1000).Score, 350.0 / 2000.0);
  // The mean of 3 and 0 is cut to 1, and one shared rune over 1 gives a full score.
  EXPECT_DOUBLE_EQ(AggregateEvidenceScore(std::vector<SegmentMatch>{M(0, 0, 1, "甲", "")}, 3, 0).Score, 1.0);
  EXPECT_DOUBLE_EQ(AggregateEvidenceScore(std::vector<SegmentMatch>{orange}, 0, 0).Score, 0.0);
  EXPECT_EQ(AggregateEvidenceScore({}, 10, 10).Score, 0.0);

  std::vector<normalize::Paragraph> ps(3);
  ps[0].Text = " 甲乙 ";
  ps[1].RawText = "丙丁戊";
  ps[2].Text = "ab";
  // 2 trimmed runes, 3 from RawText because Text is blank, and 2 more.
  EXPECT_EQ(ParagraphsRuneCount(ps), 7);
}

}  // namespace
}  // namespace tendra::similarity
