/*
 * Turns the facts of a compared pair into risk levels, short reasons and numeric scores.
 * RiskGatesFromInput grades each dimension, takes the highest grade as the overall level, and only
 * then asks buildGateTriggers for reasons, which are drawn from the dimensions at that level.
 * DimensionScoresFromInput is a separate path that does not read the levels; it weights raw facts
 * and bounds them to 0..100. No state is kept between calls.
 */
#include "backend/domain/compare/risk_gates.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tendra::compare {

namespace {

constexpr const char* kHigh = "high";
constexpr const char* kMedium = "medium";
constexpr const char* kLow = "low";

bool hasFlag(const std::vector<std::string>& flags, const char* code) {
  return std::find(flags.begin(), flags.end(), code) != flags.end();
}

// Below 0 gives 0, above 100 gives 100, else rounded to one decimal (halves
// away from zero).
double boundScore(double v) {
  if (!(v >= 0)) return 0;  // also catches NaN
  if (v > 100) return 100;
  // For example 12.345 becomes 123.45, then 123, then 12.3.
  return std::round(v * 10) / 10;
}

struct TriggerCandidate {
  std::string level;
  std::string text;
};

}  // namespace

int riskLevelRank(const std::string& level) {
  if (level == kHigh) return 3;
  if (level == kMedium) return 2;
  return 1;
}

// Candidates are added in order of priority, and those below the overall level are dropped on the
// way in. When the overall level is low there are no reasons at all.
std::vector<std::string> buildGateTriggers(const RiskGateInput& in, const RiskGates& g) {
  std::vector<std::string> out;
  if (g.Overall == kLow) return out;
  std::vector<TriggerCandidate> cands;
  auto add = [&](const std::string& level, std::string text) {
    if (level == g.Overall) cands.push_back({level, std::move(text)});
  };
  if (in.KeywordsEnabled && in.FocusKeywordHitCount > 0)
    add(g.Keywords, fmt::format("关键信息命中 {} 处", in.FocusKeywordHitCount));
  // The share is shown only from the medium threshold up, rounded to a whole percent: 0.204 gives
  // 20.9 before the cast and prints as 20.
  if (in.CopiedShare >= kCopiedShareMedium)
    add(g.Segments, fmt::format("雷同段 {} 段，篇幅 {}%", in.SegmentCount,
                                static_cast<long long>(in.CopiedShare * 100 + 0.5)));
  else
    add(g.Segments, fmt::format("雷同段 {} 段", in.SegmentCount));
  if (g.Metadata == g.Overall) {
    if (in.SameFile) add(g.Metadata, "相同文件");
    // Only the first matching flag in list order is reported, so metadata adds at most two
    // reasons, counting the same-file one.
    for (const auto& f : in.MetadataFlags) {
      if (f == "same_author") {
        add(g.Metadata, "同作者");
        break;
      }
      if (f == "same_last_modified_by") {
        add(g.Metadata, "同修改者");
        break;
      }
    }
  }
  add(g.Format, fmt::format("版式相似 {}%", static_cast<long long>(in.FormatScore * 100 + 0.5)));
  // Exact matches hide the similar count, even when both are present.
  if (in.ImageExactCount > 0)
    add(g.Images, fmt::format("完全相同 {} 张", in.ImageExactCount));
  else if (in.ImageSimilarCount > 5)
    add(g.Images, fmt::format("相似 {} 张", in.ImageSimilarCount));
  // The sort must be stable, so that reasons of equal level keep the order in which they were
  // added.
  std::stable_sort(cands.begin(), cands.end(), [](const TriggerCandidate& a, const TriggerCandidate& b) {
    return riskLevelRank(a.level) > riskLevelRank(b.level);
  });
  for (const auto& c : cands) {
    if (out.size() >= 2) break;
    if (c.level == g.Overall) out.push_back(c.text);
  }
  return out;
}

RiskGates RiskGatesFromInput(const RiskGateInput& in) {
  RiskGates g;
  g.Keywords = (in.KeywordsEnabled && in.FocusKeywordHitCount > 0) ? kMedium : kLow;
  // Counts must exceed their threshold while shares need only reach it: 20 segments are medium and
  // 21 high, but a share of exactly 0.15 is already high.
  g.Segments = in.SegmentCount > kSegmentsHighCount || in.CopiedShare >= kCopiedShareHigh        ? kHigh
               : in.SegmentCount > kSegmentsMediumCount || in.CopiedShare >= kCopiedShareMedium ? kMedium
                                                                                                 : kLow;
  g.Metadata = (in.SameFile || hasFlag(in.MetadataFlags, "same_author") ||
                hasFlag(in.MetadataFlags, "same_last_modified_by"))
                   ? kHigh
                   : kLow;
  g.Format = in.FormatScore >= kFormatMediumScore ? kMedium : kLow;
  g.Images = (in.ImageExactCount > 0 || in.ImageSimilarCount > 5) ? kMedium : kLow;

  g.Overall = kLow;
  std::vector<const std::string*> order;
  if (in.KeywordsEnabled) order.push_back(&g.Keywords);
  order.insert(order.end(), {&g.Segments, &g.Metadata, &g.Format, &g.Images});
  for (const std::string* level : order)
    if (riskLevelRank(*level) > riskLevelRank(g.Overall)) g.Overall = *level;
  // Must come last, since the reasons depend on the overall level and on each dimension's level.
  g.Triggers = buildGateTriggers(in, g);
  return g;
}

double imageDimensionScore(const DimensionScoreInput& in) {
  // Image hits count only when there are neither exact nor similar images. Two exact and three
  // similar give 60 + 45 = 105, bounded to 100.
  if (in.ImageExactCount > 0 || in.ImageSimilarCount > 0)
    return boundScore(30.0 * in.ImageExactCount + 15.0 * in.ImageSimilarCount);
  if (in.ImageHitCount > 0) return boundScore(20.0 * in.ImageHitCount);
  return 0;
}

RiskDimensionScores DimensionScoresFromInput(const DimensionScoreInput& in) {
  RiskDimensionScores s;
  s.KeyInfo = boundScore(25.0 * in.FocusKeywordHitCount);
  s.Metadata = boundScore(100 * in.MetadataRisk);
  s.Format = boundScore(100 * in.FormatScore);
  s.Image = imageDimensionScore(in);
  // The sum can pass 100: evidence 0.9 and Jaccard 0.5 give 90 + 20 = 110, which is stored as 100.
  s.Content = boundScore(100 * in.EvidenceScore + 40 * in.MinHashJaccard);
  s.Fingerprint = 0;
  return s;
}

}  // namespace tendra::compare
