/*
 * Pins the option defaults, score bands, side order of a pair, tier ranks and the JSON form of the
 * index statistics. The tests build plain values and compare results directly, so none needs a
 * fixture and they can run in any order.
 */
#include "backend/domain/similarity/records.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

TEST(MatchOptionsTest, ZeroAndNegativeFieldsTakeTheEngineDefaults) {
  for (int bad : {0, -3}) {
    MatchOptions o;
    o.MinOverlapRunes = bad;
    o.NgramThreshold = bad;
    o.SegmentMatchThreshold = bad;
    const MatchOptions d = WithEngineDefaults(o);
    EXPECT_EQ(d.MinOverlapRunes, 8);
    EXPECT_DOUBLE_EQ(d.NgramThreshold, 0.72);
    EXPECT_DOUBLE_EQ(d.SegmentMatchThreshold, 0.25);
    // No default exists for the paragraph cap or the switches: 0 and false must come through
    // unchanged, as 0 means no cut.
    EXPECT_EQ(d.MaxCompareParagraphs, 0);
    EXPECT_FALSE(d.EnableExactRunsPass);
    EXPECT_FALSE(d.EnableTableRowMatch);
    EXPECT_FALSE(d.ExhaustiveCandidatesForDiagnostics);
  }
}

TEST(MatchOptionsTest, SetFieldsAreKept) {
  MatchOptions o;
  o.MinOverlapRunes = 12;
  o.NgramThreshold = 0.5;
  o.SegmentMatchThreshold = 0.3;
  o.MaxCompareParagraphs = 900;
  o.EnableTableRowMatch = true;
  const MatchOptions d = WithEngineDefaults(o);
  EXPECT_EQ(d.MinOverlapRunes, 12);
  EXPECT_DOUBLE_EQ(d.NgramThreshold, 0.5);
  EXPECT_DOUBLE_EQ(d.SegmentMatchThreshold, 0.3);
  EXPECT_EQ(d.MaxCompareParagraphs, 900);
  EXPECT_TRUE(d.EnableTableRowMatch);
  // The bare rule must agree with the one applied inside WithEngineDefaults: 0 becomes 8, while 10
  // is kept.
  EXPECT_EQ(EffectiveMinOverlap(0), 8);
  EXPECT_EQ(EffectiveMinOverlap(10), 10);
}

TEST(PairScoreTest, FlagBandsIncludeTheirLowerBound) {
  const struct {
    double score;
    const char* flag;
  } cases[] = {{1.0, "high"}, {0.8, "high"}, {0.7999, "medium"}, {0.6, "medium"},
               {0.4, "low"},  {0.3999, "none"}, {0.0, "none"}};
  // The left side is a std::string, so the flags compare by content and not by pointer; a failure
  // also prints the score.
  for (const auto& c : cases) EXPECT_EQ(ScoreFlag(c.score), c.flag) << c.score;
}

TEST(PairScoreTest, SideAIsTheByteWiseSmallerID) {
  OrderedIDs o = OrderPairIDs("doc-b", "doc-a");
  EXPECT_EQ(o.A, "doc-a");
  EXPECT_EQ(o.B, "doc-b");
  EXPECT_TRUE(o.swapped);
  o = OrderPairIDs("doc-a", "doc-b");
  EXPECT_EQ(o.A, "doc-a");
  EXPECT_FALSE(o.swapped);
  // Bytes above 0x7F sort after ASCII, as unsigned bytes do.
  o = OrderPairIDs("\xE6\x96\x87", "z");
  EXPECT_EQ(o.A, "z");
}

TEST(EvidenceTierRankTest, RanksAfterTrimmingAndLowerCasing) {
  EXPECT_EQ(EvidenceTierRank(" RED "), 3);
  EXPECT_EQ(EvidenceTierRank("Orange"), 2);
  EXPECT_EQ(EvidenceTierRank("blue"), 1);
  EXPECT_EQ(EvidenceTierRank(""), 0);
  EXPECT_EQ(EvidenceTierRank("green"), 0);
}

TEST(InvertedIndexStatsTest, JsonKeysInFieldOrder) {
  InvertedIndexStats s;
  s.BuildMS = 7;
  s.DFMax = 3;
  s.EmptyRate = 0.25;
  const Json j = ToJson(s);
  // The expected text fixes the key order as well as the values; the two adjacent raw literals
  // form one string.
  EXPECT_EQ(DumpJson(j),
            R"({"build_ms":7,"peak_alloc_mb":0.0,"candidates":0,"main_scored_pairs":0,"main_accepted_pairs":0,)"
            R"("depth_cands":0,"empty_rate":0.25,"indexed_b":0,"df_max":3,"total":0})");
}

}  // namespace
}  // namespace tendra::similarity
