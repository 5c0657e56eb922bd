// What the risk overview shows beside a pair's score: a level per risk
// dimension, the pair's overall level with at most two short reasons, and six
// dimension scores on a 0..100 scale. Pure functions of the pair's facts; they
// never fail and store nothing.
#pragma once

#include <string>
#include <vector>

namespace tendra::compare {

// The facts of one compared pair that the gates read.
struct RiskGateInput {
  bool KeywordsEnabled = false;  // the project's cleaned focus keywords are not empty
  int FocusKeywordHitCount = 0;
  int SegmentCount = 0;    // evidence segments (see verdict.h)
  double CopiedShare = 0;  // share of the smaller bid's comparable runes they cover, 0..1
  std::vector<std::string> MetadataFlags;
  bool SameFile = false;
  double FormatScore = 0;  // 0..1
  int ImageExactCount = 0;
  int ImageSimilarCount = 0;
};

// The gate thresholds. Segments: more than 20 evidence segments, or evidence
// covering 15% of the smaller bid, is "high"; more than 10, or 3%, "medium".
// Format alone reaches "medium" only for near-identical formatting.
inline constexpr int kSegmentsHighCount = 20;
inline constexpr int kSegmentsMediumCount = 10;
inline constexpr double kCopiedShareHigh = 0.15;
inline constexpr double kCopiedShareMedium = 0.03;
inline constexpr double kFormatMediumScore = 0.9;

// Levels are "high", "medium" or "low".
struct RiskGates {
  std::string Overall = "low";
  std::string Keywords = "low";
  std::string Segments = "low";
  std::string Metadata = "low";
  std::string Format = "low";
  std::string Images = "low";
  std::vector<std::string> Triggers;  // at most two
};

struct DimensionScoreInput {
  double MetadataRisk = 0;
  double FormatScore = 0;
  double EvidenceScore = 0;
  double MinHashJaccard = 0;
  int FocusKeywordHitCount = 0;
  int ImageExactCount = 0;
  int ImageSimilarCount = 0;
  int ImageHitCount = 0;  // the caller's fallback count of image hits
};

// Each 0..100 with at most one decimal.
struct RiskDimensionScores {
  double KeyInfo = 0;
  double Metadata = 0;
  double Format = 0;
  double Image = 0;
  double Content = 0;
  double Fingerprint = 0;
};

RiskGates RiskGatesFromInput(const RiskGateInput& in);
RiskDimensionScores DimensionScoresFromInput(const DimensionScoreInput& in);

// Rank of a level: "high" 3, "medium" 2, anything else 1.
int riskLevelRank(const std::string& level);
// The trigger texts for the given dimension levels and overall level.
std::vector<std::string> buildGateTriggers(const RiskGateInput& in, const RiskGates& levels);
double imageDimensionScore(const DimensionScoreInput& in);

}  // namespace tendra::compare
