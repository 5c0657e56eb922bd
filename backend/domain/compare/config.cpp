#include "backend/domain/compare/config.h"

#include <algorithm>
#include <array>

#include "backend/domain/normalize/version_key.h"

namespace tendra::compare {

namespace {

using json::PutOmitEmpty;
using Reader = json::ObjectReader;

// A stored configuration is small; anything this large is damage, not data.
constexpr size_t kMaxConfigBytes = size_t{64} << 20;
// Config > normalizeOptions / tenderExclusion / exclusionIndexByDoc > list.
constexpr int kMaxConfigDepth = 16;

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
  ApplyAnalysisMode(&c, kModeStrict);
  return c;
}

double OverallScoreWithConfig(double /*minHashScore*/, double evidenceScore, double metadataRisk, const Config& c) {
  double score = evidenceScore;
  const double weights = c.NgramWeight + c.MetadataWeight;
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
  o.ScreeningMode = false;
  o.SkipOrphanSections = false;
  o.MaxCompareParagraphs = 0;
  o.MinOverlapRunes = MinOverlapRunes;
  o.EnableExactRunsPass = EnableExactRunsPass;
  o.EnableTableRowMatch = EnableTableRowMatch;
  return o;
}

// ---- JSON ------------------------------------------------------------------------------

Json ToJson(const TenderExclusionStats& s) {
  Json j = Json::object();
  j["enabled"] = s.Enabled;
  PutOmitEmpty(j, "tenderDocId", s.TenderDocID);
  j["tenderParagraphCount"] = s.TenderParagraphCount;
  j["excludedParagraphCount"] = s.ExcludedParagraphCount;
  j["excludedSegmentCount"] = s.ExcludedSegmentCount;
  PutOmitEmpty(j, "configRefCount", s.ConfigRefCount);
  PutOmitEmpty(j, "configTextExcludedCount", s.ConfigTextExcludedCount);
  PutOmitEmpty(j, "indexExcludedCount", s.IndexExcludedCount);
  PutOmitEmpty(j, "comparedPairCount", s.ComparedPairCount);
  if (!s.ExcludedParagraphCountByDoc.empty()) {
    Json m = Json::object();
    for (const auto& [doc, n] : s.ExcludedParagraphCountByDoc) m[doc] = n;
    j["excludedParagraphCountByDoc"] = std::move(m);
  }
  return j;
}

Json ToJson(const Config& c) {
  Json j = Json::object();
  j["simHashMaxDistance"] = c.SimHashMaxDistance;
  j["minHashThreshold"] = json::Number(c.MinHashThreshold);
  j["ngramThreshold"] = json::Number(c.NgramThreshold);
  j["segmentMatchThreshold"] = json::Number(c.SegmentMatchThreshold);
  j["maxDiffPairs"] = c.MaxDiffPairs;
  j["maxDiffSegments"] = c.MaxDiffSegments;
  j["minHashWeight"] = json::Number(c.MinHashWeight);
  j["ngramWeight"] = json::Number(c.NgramWeight);
  j["metadataWeight"] = json::Number(c.MetadataWeight);
  j["normalizeOptions"] = normalize::ToJson(c.NormalizeOptions);
  PutOmitEmpty(j, "tenderDocId", c.TenderDocID);
  PutOmitEmpty(j, "selectedDocIds", json::StringsOrNull(c.SelectedDocIDs));
  PutOmitEmpty(j, "screeningMode", c.ScreeningMode);
  PutOmitEmpty(j, "analysisMode", c.AnalysisMode);
  PutOmitEmpty(j, "pairPolicy", c.PairPolicy);
  PutOmitEmpty(j, "maxNgramPairs", c.MaxNgramPairs);
  PutOmitEmpty(j, "minOverlapRunes", c.MinOverlapRunes);
  PutOmitEmpty(j, "minMergedSpanRunes", c.MinMergedSpanRunes);
  if (c.TenderExclusion) j["tenderExclusion"] = ToJson(*c.TenderExclusion);
  if (!c.ExclusionIndexByDoc.empty()) {
    Json m = Json::object();
    for (const auto& [doc, indexes] : c.ExclusionIndexByDoc) m[doc] = json::IntsOrNull(indexes);
    j["exclusionIndexByDoc"] = std::move(m);
  }
  PutOmitEmpty(j, "configRefCount", c.ConfigRefCount);
  PutOmitEmpty(j, "normConfigHash", c.NormConfigHash);
  PutOmitEmpty(j, "enableCompareOffsetMap", c.EnableCompareOffsetMap);
  PutOmitEmpty(j, "enableExactRunsPass", c.EnableExactRunsPass);
  PutOmitEmpty(j, "enableTableRowMatch", c.EnableTableRowMatch);
  PutOmitEmpty(j, "rerunPairId", c.RerunPairID);
  json::PutRecords(j, "leftOutDocuments", c.LeftOutDocuments);
  json::PutRecords(j, "failedPairs", c.FailedPairs);
  return j;
}

Result<TenderExclusionStats> TenderExclusionStatsFromJson(const Json& j) {
  Reader r(j, "tender exclusion");
  TenderExclusionStats s;
  r.Bool("enabled", s.Enabled);
  r.Str("tenderDocId", s.TenderDocID);
  r.Int("tenderParagraphCount", s.TenderParagraphCount);
  r.Int("excludedParagraphCount", s.ExcludedParagraphCount);
  r.Int("excludedSegmentCount", s.ExcludedSegmentCount);
  r.Int("configRefCount", s.ConfigRefCount);
  r.Int("configTextExcludedCount", s.ConfigTextExcludedCount);
  r.Int("indexExcludedCount", s.IndexExcludedCount);
  r.Int("comparedPairCount", s.ComparedPairCount);
  if (const Json* m = r.Member("excludedParagraphCountByDoc")) {
    if (!m->is_object()) {
      r.Bad("excludedParagraphCountByDoc", "an object");
    } else {
      for (const auto& [doc, v] : m->items()) {
        int n = 0;
        if (!json::IntegerValue(v, n)) {
          r.Bad("excludedParagraphCountByDoc", "an object of integers");
          break;
        }
        s.ExcludedParagraphCountByDoc[doc] = n;
      }
    }
  }
  return r.Finish(std::move(s));
}

Result<Config> ConfigFromJson(const Json& j) {
  Reader r(j, "compare config");
  Config c;
  r.Int("simHashMaxDistance", c.SimHashMaxDistance);
  r.Float("minHashThreshold", c.MinHashThreshold);
  r.Float("ngramThreshold", c.NgramThreshold);
  r.Float("segmentMatchThreshold", c.SegmentMatchThreshold);
  r.Int("maxDiffPairs", c.MaxDiffPairs);
  r.Int("maxDiffSegments", c.MaxDiffSegments);
  r.Float("minHashWeight", c.MinHashWeight);
  r.Float("ngramWeight", c.NgramWeight);
  r.Float("metadataWeight", c.MetadataWeight);
  if (const Json* o = r.Member("normalizeOptions")) {
    auto opts = normalize::OptionsFromJson(*o);
    if (!opts) r.Fault(opts.error());
    else c.NormalizeOptions = std::move(*opts);
  }
  r.Str("tenderDocId", c.TenderDocID);
  r.Strings("selectedDocIds", c.SelectedDocIDs);
  r.Bool("screeningMode", c.ScreeningMode);
  r.Str("analysisMode", c.AnalysisMode);
  r.Str("pairPolicy", c.PairPolicy);
  r.Int("maxNgramPairs", c.MaxNgramPairs);
  r.Int("minOverlapRunes", c.MinOverlapRunes);
  r.Int("minMergedSpanRunes", c.MinMergedSpanRunes);
  if (const Json* t = r.Member("tenderExclusion")) {
    auto stats = TenderExclusionStatsFromJson(*t);
    if (!stats) r.Fault(stats.error());
    else c.TenderExclusion = std::make_shared<TenderExclusionStats>(std::move(*stats));
  }
  if (const Json* m = r.Member("exclusionIndexByDoc")) {
    if (!m->is_object()) {
      r.Bad("exclusionIndexByDoc", "an object");
    } else {
      for (const auto& [doc, list] : m->items()) {
        Json holder = Json::object();
        holder["indexes"] = list;
        Reader lr(holder, "compare config.exclusionIndexByDoc." + doc);
        std::vector<int> indexes;
        lr.Ints("indexes", indexes);
        if (!lr.ok()) {
          r.Fault(lr.error());
          break;
        }
        c.ExclusionIndexByDoc[doc] = std::move(indexes);
      }
    }
  }
  r.Int("configRefCount", c.ConfigRefCount);
  r.Str("normConfigHash", c.NormConfigHash);
  r.Bool("enableCompareOffsetMap", c.EnableCompareOffsetMap);
  r.Bool("enableExactRunsPass", c.EnableExactRunsPass);
  r.Bool("enableTableRowMatch", c.EnableTableRowMatch);
  r.Str("rerunPairId", c.RerunPairID);
  r.Records("leftOutDocuments", c.LeftOutDocuments, [](const Json& e) { return json::Decode<LeftOutDocument>(e); });
  r.Records("failedPairs", c.FailedPairs, [](const Json& e) { return json::Decode<FailedPair>(e); });
  return r.Finish(std::move(c));
}

std::string EncodeConfig(const Config& c) { return DumpJson(ToJson(c)); }

Result<Config> DecodeConfig(std::string_view text) {
  if (text.size() > kMaxConfigBytes) return Fail("decode compare config: too large");
  auto j = ParseJson(text, kMaxConfigDepth);
  if (!j) return WrapFail("decode compare config", j.error());
  return ConfigFromJson(*j);
}

std::string EncodeProgress(const Progress& p) { return DumpJson(ToJson(p)); }

Progress DecodeProgress(std::string_view text) {
  if (text.empty() || text.size() > kMaxConfigBytes) return {};
  auto j = ParseJson(text, kMaxConfigDepth);
  if (!j) return {};
  auto p = json::Decode<Progress>(*j);
  if (!p) return {};
  return std::move(*p);
}

}  // namespace tendra::compare
