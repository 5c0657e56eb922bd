/*
 * Turns an analysis mode into concrete thresholds and caps, and holds the score formula, the deep
 * copy, the matcher mapping and the stored text form of a compare configuration. The preset table
 * feeds ApplyAnalysisMode, and DefaultConfig finishes by calling it with the strict mode, so tier
 * values come from one place. Decoding bounds size and nesting first, then hands the parsed JSON
 * to the field tables declared in the header. Nothing here keeps mutable state between calls.
 */
#include "backend/domain/compare/config.h"

#include <algorithm>
#include <array>

#include "backend/domain/normalize/version_key.h"

namespace tendra::compare {

namespace {

// A stored configuration is small; anything this large is damage, not data.
constexpr size_t kMaxConfigBytes = size_t{64} << 20;
// Config > normalizeOptions / tenderExclusion / exclusionIndexByDoc > list.
constexpr int kMaxConfigDepth = 16;

// Rows are filled by position, so they must follow the member order of AnalysisTierPreset. Row
// order matters too: the lookup falls back to index 2, so the strict row has to stay last.
const std::array<AnalysisTierPreset, 3>& Presets() {
  static const std::array<AnalysisTierPreset, 3> kPresets{{
      {std::string(kModeScreening), "快速筛查", 5, 0.40, 0.55, 0.28, 10, false, 30, 150, 40},
      {std::string(kModeStandard), "标准查重", 5, 0.45, 0.58, 0.30, 12, false, 0, 400, 80},
      {std::string(kModeStrict), "查重", 5, 0.38, 0.50, 0.25, 8, false, 0, 1200, 150},
  }};
  return kPresets;
}

}  // namespace

// ---- presets and defaults ------------------------------------------------------------

AnalysisTierPreset AnalysisTierPresetForMode(std::string_view mode) {
  for (const auto& p : Presets()) {
    if (p.Mode == mode) return p;
  }
  return Presets()[2];
}

void ApplyAnalysisMode(Config* c, std::string_view mode) {
  if (c == nullptr) return;
  const AnalysisTierPreset p = AnalysisTierPresetForMode(mode);
  c->AnalysisMode = p.Mode;
  c->SimHashMaxDistance = p.SimHashMaxDistance;
  c->MinHashThreshold = p.MinHashThreshold;
  c->NgramThreshold = p.NgramThreshold;
  c->SegmentMatchThreshold = p.SegmentMatchThreshold;
  c->MinOverlapRunes = p.MinOverlapRunes;
  c->ScreeningMode = p.ScreeningMode;
  c->MaxNgramPairs = p.MaxNgramPairs;
  c->MaxDiffSegments = p.MaxDiffSegments;
  c->MaxDiffPairs = p.MaxDiffPairs;
  if (p.Mode == kModeScreening) {
    c->PairPolicy = std::string(kPolicyTop);
    // A cap of 0 stands for no cap in the other tiers, so the "top" policy needs a positive
    // number. The present row already brings 30; this holds the rule if the row changes.
    if (c->MaxNgramPairs <= 0) c->MaxNgramPairs = 30;
  } else {
    c->PairPolicy = std::string(kPolicyAll);
    c->MaxNgramPairs = 0;
  }
}

Config DefaultConfig() {
  Config c;
  c.MinHashWeight = 0.25;
  c.NgramWeight = 0.55;
  c.MetadataWeight = 0.2;
  c.NormalizeOptions.IgnoreHeaders = false;
  c.NormalizeOptions.IgnoreFooters = true;
  c.NormalizeOptions.IgnoreTables = false;
  c.MinMergedSpanRunes = 8;
  c.EnableCompareOffsetMap = false;
  c.EnableExactRunsPass = true;
  c.EnableTableRowMatch = true;
  // Runs on a zero-valued Config and fills what the lines above leave unset: thresholds, caps,
  // mode and pair policy.
  ApplyAnalysisMode(&c, kModeStrict);
  return c;
}

double OverallScoreWithConfig(double /*minHashScore*/, double evidenceScore, double metadataRisk, const Config& c) {
  double score = evidenceScore;
  const double weights = c.NgramWeight + c.MetadataWeight;
  // The test on the sum prevents a division by zero when a negative weight cancels the other. With
  // evidence 0.5, risk 1.0 and weights 0.55 and 0.2, the mean is 0.475 / 0.75, about 0.633, which
  // beats 0.5 and becomes the score.
  if (metadataRisk > 0 && c.MetadataWeight > 0 && weights > 0) {
    // Agreeing metadata adds suspicion; it never dilutes the text evidence.
    score = std::max(evidenceScore, (c.NgramWeight * evidenceScore + c.MetadataWeight * metadataRisk) / weights);
  }
  // NaN (from a damaged stored weight) reads as no score rather than leaking out.
  if (!(score > 0)) return 0;
  return std::min(score, 1.0);
}

// ---- copies and mappings -----------------------------------------------------------

Config Config::Snapshot() const {
  Config c = *this;
  c.NormalizeOptions = normalize::Snapshot(NormalizeOptions);
  c.SelectedDocIDs = SelectedDocIDs;
  c.ExclusionIndexByDoc.clear();
  for (const auto& [doc, indexes] : ExclusionIndexByDoc) c.ExclusionIndexByDoc[doc] = std::vector<int>(indexes);
  // The member-wise copy above still points at the source's statistics record. Without a new
  // record, a change made through the copy would show in the original.
  c.TenderExclusion = TenderExclusion ? std::make_shared<TenderExclusionStats>(*TenderExclusion) : nullptr;
  return c;
}

similarity::MatchOptions Config::MatchOptions() const {
  similarity::MatchOptions o;
  o.ExhaustiveCandidatesForDiagnostics = false;
  o.NgramThreshold = NgramThreshold;
  o.SegmentMatchThreshold =
      SegmentMatchThreshold > 0 ? SegmentMatchThreshold : similarity::kDefaultSegmentMatchThreshold;
  o.MinHashWeight = MinHashWeight;
  o.NgramWeight = NgramWeight;
  o.MetadataWeight = MetadataWeight;
  // Fixed to false whatever the configuration's own ScreeningMode says; that flag reaches the
  // configuration hash but not the matcher.
  o.ScreeningMode = false;
  o.SkipOrphanSections = false;
  o.MaxCompareParagraphs = 0;
  o.MinOverlapRunes = MinOverlapRunes;
  o.EnableExactRunsPass = EnableExactRunsPass;
  o.EnableTableRowMatch = EnableTableRowMatch;
  return o;
}

// ---- JSON ------------------------------------------------------------------------------

std::string EncodeConfig(const Config& c) { return DumpJson(ToJson(c)); }

Result<Config> DecodeConfig(std::string_view text) {
  if (text.size() > kMaxConfigBytes) return Fail("decode compare config: too large");
  auto j = ParseJson(text, kMaxConfigDepth);
  if (!j) return WrapFail("decode compare config", j.error());
  return json::Decode<Config>(*j);
}

std::string EncodeProgress(const Progress& p) { return DumpJson(ToJson(p)); }

Progress DecodeProgress(std::string_view text) {
  // Missing, oversized, malformed and wrongly typed text all end in the same zero-valued Progress,
  // so a caller cannot tell them apart.
  if (text.empty() || text.size() > kMaxConfigBytes) return {};
  auto j = ParseJson(text, kMaxConfigDepth);
  if (!j) return {};
  auto p = json::Decode<Progress>(*j);
  if (!p) return {};
  return std::move(*p);
}

}  // namespace tendra::compare
