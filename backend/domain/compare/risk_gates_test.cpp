/*
 * Checks the gate levels, the reasons and the dimension scores at the values where their results
 * change. The first two tests run tables of inputs through RiskGatesFromInput, one looking at
 * single dimensions and the other at the overall level and the exact reason texts in order. The
 * last test feeds DimensionScoresFromInput with values that overflow, go negative or need
 * rounding. Inputs start from defaults that grade low, so a raised level comes from the fields a
 * case sets.
 */
#include "backend/domain/compare/risk_gates.h"

#include <gtest/gtest.h>

namespace tendra::compare {
namespace {

// Cases sit on both sides of each threshold, so changing a constant or swapping > for >= makes a
// named case fail.
TEST(RiskGates, ThresholdsOfEachDimension) {
  struct Case {
    const char* name;
    RiskGateInput in;
    std::string segments, format, images, keywords;
  };
  auto seg = [](int n) { RiskGateInput i; i.SegmentCount = n; return i; };
  auto fmtScore = [](double s) { RiskGateInput i; i.FormatScore = s; return i; };
  // Two segments are far below the count thresholds, so in those cases the share alone decides the
  // level.
  auto share = [](int n, double copied) {
    RiskGateInput i;
    i.SegmentCount = n;
    i.CopiedShare = copied;
    return i;
  };
  auto img = [](int exact, int similar) {
    RiskGateInput i;
    i.ImageExactCount = exact;
    i.ImageSimilarCount = similar;
    return i;
  };
  // Both inputs have four keyword hits and differ only in the switch, which shows that hits count
  // for nothing while keywords are disabled.
  RiskGateInput kwOff;
  kwOff.FocusKeywordHitCount = 4;
  RiskGateInput kwOn = kwOff;
  kwOn.KeywordsEnabled = true;
  std::vector<Case> cases = {
      {"seg10", seg(10), "low", "low", "low", "low"},
      {"seg11", seg(11), "medium", "low", "low", "low"},
      {"seg20", seg(20), "medium", "low", "low", "low"},
      {"seg21", seg(21), "high", "low", "low", "low"},
      // Copied volume lifts a pair with few segments.
      {"share2.9%", share(2, 0.029), "low", "low", "low", "low"},
      {"share3%", share(2, 0.03), "medium", "low", "low", "low"},
      {"share14.9%", share(2, 0.149), "medium", "low", "low", "low"},
      {"share15%", share(2, 0.15), "high", "low", "low", "low"},
      {"seg11share0", share(11, 0), "medium", "low", "low", "low"},
      // Shared page formatting alone is common among bids: only near-identical
      // formatting counts.
      {"format0.1001", fmtScore(0.1001), "low", "low", "low", "low"},
      {"format0.52", fmtScore(0.52), "low", "low", "low", "low"},
      {"format0.899", fmtScore(0.899), "low", "low", "low", "low"},
      {"format0.9", fmtScore(0.9), "low", "medium", "low", "low"},
      {"similar5", img(0, 5), "low", "low", "low", "low"},
      {"similar6", img(0, 6), "low", "low", "medium", "low"},
      {"exact1", img(1, 0), "low", "low", "medium", "low"},
      {"keywordsOff", kwOff, "low", "low", "low", "low"},
      {"keywordsOn", kwOn, "low", "low", "low", "medium"},
  };
  for (const auto& c : cases) {
    auto g = RiskGatesFromInput(c.in);
    EXPECT_EQ(g.Segments, c.segments) << c.name;
    EXPECT_EQ(g.Format, c.format) << c.name;
    EXPECT_EQ(g.Images, c.images) << c.name;
    EXPECT_EQ(g.Keywords, c.keywords) << c.name;
  }
}

// Reasons are compared as whole lists, so their order, wording and number are all fixed here.
TEST(RiskGates, OverallAndTriggers) {
  struct Case {
    const char* name;
    RiskGateInput in;
    std::string overall;
    std::vector<std::string> triggers;
  };
  RiskGateInput onlyFormat;
  onlyFormat.FormatScore = 0.92;
  RiskGateInput commonFormat;
  commonFormat.FormatScore = 0.45;
  // Four segments would be low by count; the share of 0.204 makes the pair high and adds the
  // rounded 20% to the text.
  RiskGateInput copiedShare;
  copiedShare.SegmentCount = 4;
  copiedShare.CopiedShare = 0.204;
  RiskGateInput similar6;
  similar6.ImageSimilarCount = 6;
  // Nine similar images would be enough for a reason, but the single exact one takes its place.
  RiskGateInput exactAndSimilar;
  exactAndSimilar.ImageExactCount = 1;
  exactAndSimilar.ImageSimilarCount = 9;
  // The same-file reason comes first, then the flag listed first. The author flag comes second in
  // the list and is left out.
  RiskGateInput metaOrder;
  metaOrder.SameFile = true;
  metaOrder.MetadataFlags = {"same_last_modified_by", "same_author"};
  // Segments and metadata are both high. The segment and same-file texts fill the two places, so
  // the author reason is cut. The share is 0, so no percentage is shown.
  RiskGateInput heavy;
  heavy.SegmentCount = 25;
  heavy.SameFile = true;
  heavy.MetadataFlags = {"same_author"};
  // Two dimensions at the same level give two reasons, format before images.
  RiskGateInput formatImages;
  formatImages.FormatScore = 0.95;
  formatImages.ImageExactCount = 2;
  RiskGateInput keywordsOff;
  keywordsOff.FocusKeywordHitCount = 3;
  // Keywords and segments are both medium and keep their order. A format score of 0.237 is low, so
  // it gives no reason.
  RiskGateInput keywordsFirst;
  keywordsFirst.KeywordsEnabled = true;
  keywordsFirst.FocusKeywordHitCount = 3;
  keywordsFirst.SegmentCount = 12;
  keywordsFirst.FormatScore = 0.237;
  std::vector<Case> cases = {
      {"allLow", {}, "low", {}},
      {"keywordsDisabled", keywordsOff, "low", {}},
      {"onlyFormat", onlyFormat, "medium", {"版式相似 92%"}},
      {"commonFormat", commonFormat, "low", {}},
      {"copiedShare", copiedShare, "high", {"雷同段 4 段，篇幅 20%"}},
      {"similar6", similar6, "medium", {"相似 6 张"}},
      {"exactWins", exactAndSimilar, "medium", {"完全相同 1 张"}},
      {"metaOrder", metaOrder, "high", {"相同文件", "同修改者"}},
      {"heavy", heavy, "high", {"雷同段 25 段", "相同文件"}},
      {"formatImages", formatImages, "medium", {"版式相似 95%", "完全相同 2 张"}},
      {"keywordsFirst", keywordsFirst, "medium", {"关键信息命中 3 处", "雷同段 12 段"}},
  };
  for (const auto& c : cases) {
    auto g = RiskGatesFromInput(c.in);
    EXPECT_EQ(g.Overall, c.overall) << c.name;
    EXPECT_EQ(g.Triggers, c.triggers) << c.name;
  }
  auto g = RiskGatesFromInput(metaOrder);
  EXPECT_EQ(g.Metadata, "high");
  RiskGateInput rounding;
  // 93.7 has to print as 94, which tells rounding from plain truncation.
  rounding.FormatScore = 0.937;
  EXPECT_EQ(RiskGatesFromInput(rounding).Triggers, std::vector<std::string>{"版式相似 94%"});
}

TEST(RiskGates, DimensionScoresBoundAndRound) {
  // Before bounding, content is 90 + 20 = 110, key info 5 * 25 = 125, image 60 + 45 = 105 and
  // format -20. The first three are cut to 100 and the last is raised to 0. Metadata goes from
  // 12.345 to 12.3.
  DimensionScoreInput in;
  in.MetadataRisk = 0.12345;
  in.EvidenceScore = 0.9;
  in.MinHashJaccard = 0.5;
  in.FocusKeywordHitCount = 5;
  in.ImageExactCount = 2;
  in.ImageSimilarCount = 3;
  in.FormatScore = -0.2;
  auto s = DimensionScoresFromInput(in);
  EXPECT_DOUBLE_EQ(s.Metadata, 12.3);
  EXPECT_DOUBLE_EQ(s.Content, 100);
  EXPECT_DOUBLE_EQ(s.KeyInfo, 100);
  EXPECT_DOUBLE_EQ(s.Image, 100);
  EXPECT_DOUBLE_EQ(s.Format, 0);
  EXPECT_DOUBLE_EQ(s.Fingerprint, 0);

  // With no exact or similar images the hit count is used, 2 * 20 = 40. The format score rounds up
  // from 23.456 to 23.5.
  DimensionScoreInput hits;
  hits.ImageHitCount = 2;
  hits.FormatScore = 0.23456;

  s = DimensionScoresFromInput(hits);
  EXPECT_DOUBLE_EQ(s.Image, 40);
  EXPECT_DOUBLE_EQ(s.Format, 23.5);
  // One similar image gives 15 and the five hits are ignored; counting them would have given 100.
  DimensionScoreInput one;
  one.ImageSimilarCount = 1;
  one.ImageHitCount = 5;
  EXPECT_DOUBLE_EQ(DimensionScoresFromInput(one).Image, 15);
}

}  // namespace
}  // namespace tendra::compare
