/*
 * Fills in the engine's option defaults and turns raw values into the labels and orders that the
 * pair stages share. Apart from the option filling, which applies the same minimum-overlap rule
 * that callers can ask for alone, the functions are independent, and none keeps state.
 */
#include "backend/domain/similarity/records.h"

#include "backend/base/text.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {

int EffectiveMinOverlap(int minOverlapRunes) {
  return minOverlapRunes > 0 ? minOverlapRunes : kDefaultMinOverlapRunes;
}

MatchOptions WithEngineDefaults(const MatchOptions& o) {
  MatchOptions out = o;
  out.MinOverlapRunes = EffectiveMinOverlap(o.MinOverlapRunes);
  // Written as a negated test so that NaN, which compares false with everything, takes the default
  // as well as 0 and negatives.
  if (!(out.NgramThreshold > 0)) out.NgramThreshold = kDefaultNgramThreshold;
  if (!(out.SegmentMatchThreshold > 0)) out.SegmentMatchThreshold = kDefaultSegmentMatchThreshold;
  return out;
}

std::string ScoreFlag(double evidenceScore) {
  if (evidenceScore >= 0.8) return "high";
  if (evidenceScore >= 0.6) return "medium";
  if (evidenceScore >= 0.4) return "low";
  return "none";
}

OrderedIDs OrderPairIDs(std::string_view docA, std::string_view docB) {
  // string_view compares bytes as unsigned char, which is the byte-wise order.
  if (docB < docA) return {std::string(docB), std::string(docA), true};
  return {std::string(docA), std::string(docB), false};
}

int EvidenceTierRank(std::string_view tier) {
  const std::string t = unicode::ToLower(text::TrimSpace(tier));
  if (t == "red") return 3;
  if (t == "orange") return 2;
  if (t == "blue") return 1;
  return 0;
}

}  // namespace tendra::similarity
