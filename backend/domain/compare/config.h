// The configuration every compare job carries (Config), its stored JSON form,
// the job, progress and status records, the three analysis tier presets, the
// overall-score formula, the deep copy of a configuration, its mapping to the
// matcher's options and the normalisation-configuration hash that tells whether
// a stored result still matches the configuration it was made with.
//
// JSON: Config, TenderExclusionStats and Progress are written with their members
// in declaration order; members marked "omitted when empty" are left out when
// zero, false, empty or absent. Reading starts from a zero-valued record, so an
// absent key reads as zero, empty or false; a member of the wrong type is an
// error. The normalisation options' document label and tender filter are never
// written.
//
// Everything here is a plain value or a pure function; safe on any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/base/timefmt.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::compare {

// Written with every pair this pipeline produces; part of the configuration hash.
inline constexpr std::string_view kSegmentsAlgoVersion = "anchor-blue-17-fp1";

inline constexpr std::string_view kModeScreening = "screening";
inline constexpr std::string_view kModeStandard = "standard";
inline constexpr std::string_view kModeStrict = "strict";

inline constexpr std::string_view kPolicyAll = "all";
inline constexpr std::string_view kPolicyTop = "top";
inline constexpr std::string_view kPolicyScreen = "screen";

// Per-pair cap of "confirmed" and "table_row" segments when MaxDiffSegments is 0 or less.
inline constexpr int kDefaultSegmentCap = 500;

struct TenderExclusionStats {
  bool Enabled = false;
  std::string TenderDocID;         // omitted when empty
  int TenderParagraphCount = 0;
  int ExcludedParagraphCount = 0;
  int ExcludedSegmentCount = 0;
  int ConfigRefCount = 0;          // omitted when 0
  int ConfigTextExcludedCount = 0; // omitted when 0
  int IndexExcludedCount = 0;      // omitted when 0
  int ComparedPairCount = 0;       // omitted when 0
  // Per compared bid (tender document left out): its paragraphs left out as
  // tender or template text; omitted when empty.
  std::map<std::string, int> ExcludedParagraphCountByDoc;
  bool operator==(const TenderExclusionStats&) const = default;
};

// A document the job was to compare that took no part, and why: its parse
// failed, ran past its time limit, or had not ended when the job started.
struct LeftOutDocument {
  std::string DocID;
  std::string FileName;
  std::string Reason;
  bool operator==(const LeftOutDocument&) const = default;
};

using json::ToJson;

// The stored form and the overview's alike.
TENDRA_JSON_RECORD(LeftOutDocument, "leftOutDocuments",
                   json::Field("docId", &R::DocID),
                   json::Field("fileName", &R::FileName),
                   json::Field("reason", &R::Reason))

// A candidate pair whose matching failed: left out so the other pairs are
// scored. A and B as the candidate named them; Error is the failure's text.
struct FailedPair {
  std::string DocAID;
  std::string DocBID;
  std::string DocAName;
  std::string DocBName;
  std::string Error;
  bool operator==(const FailedPair&) const = default;
};

// The stored form and the overview's alike.
TENDRA_JSON_RECORD(FailedPair, "failedPairs",
                   json::Field("docAId", &R::DocAID),
                   json::Field("docBId", &R::DocBID),
                   json::Field("docAName", &R::DocAName),
                   json::Field("docBName", &R::DocBName),
                   json::Field("error", &R::Error))

struct Config {
  int SimHashMaxDistance = 0;      // carried; the pipeline does not use it
  double MinHashThreshold = 0;
  double NgramThreshold = 0;
  double SegmentMatchThreshold = 0;  // 0 or less means 0.25
  int MaxDiffPairs = 0;            // carried; not used by the pipeline
  int MaxDiffSegments = 0;         // per-pair segment cap; 0 or less means 500
  double MinHashWeight = 0;        // carried to the matcher; not in the overall score
  double NgramWeight = 0;
  double MetadataWeight = 0;
  normalize::Options NormalizeOptions;
  std::string TenderDocID;                  // omitted when empty
  std::vector<std::string> SelectedDocIDs;  // omitted when empty; empty means all parsed
  bool ScreeningMode = false;               // omitted when false
  std::string AnalysisMode;                 // omitted when empty
  std::string PairPolicy;                   // omitted when empty
  int MaxNgramPairs = 0;                    // omitted when 0
  int MinOverlapRunes = 0;                  // omitted when 0
  int MinMergedSpanRunes = 0;               // omitted when 0
  std::shared_ptr<TenderExclusionStats> TenderExclusion;  // omitted when absent
  std::map<std::string, std::vector<int>> ExclusionIndexByDoc;  // omitted when empty
  int ConfigRefCount = 0;                   // omitted when 0
  std::string NormConfigHash;               // omitted when empty
  bool EnableCompareOffsetMap = false;      // omitted when false
  bool EnableExactRunsPass = false;         // omitted when false
  bool EnableTableRowMatch = false;         // omitted when false
  std::string RerunPairID;                  // omitted when empty
  std::vector<LeftOutDocument> LeftOutDocuments;  // omitted when empty
  std::vector<FailedPair> FailedPairs;            // omitted when empty

  // An independent deep copy: new lists and map entries, a new tender
  // statistics record, the normalisation options through their own snapshot.
  Config Snapshot() const;
  // The matcher's options for this configuration.
  similarity::MatchOptions MatchOptions() const;
};

TENDRA_JSON_RECORD(TenderExclusionStats, "tender exclusion",
                   json::Field("enabled", &R::Enabled),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("tenderParagraphCount", &R::TenderParagraphCount),
                   json::Field("excludedParagraphCount", &R::ExcludedParagraphCount),
                   json::Field("excludedSegmentCount", &R::ExcludedSegmentCount),
                   json::Field("configRefCount", &R::ConfigRefCount).OmitEmpty(),
                   json::Field("configTextExcludedCount", &R::ConfigTextExcludedCount).OmitEmpty(),
                   json::Field("indexExcludedCount", &R::IndexExcludedCount).OmitEmpty(),
                   json::Field("comparedPairCount", &R::ComparedPairCount).OmitEmpty(),
                   json::Field("excludedParagraphCountByDoc", &R::ExcludedParagraphCountByDoc).OmitEmpty())

// A document left out with an empty index list keeps it as null.
TENDRA_JSON_RECORD(Config, "compare config",
                   json::Field("simHashMaxDistance", &R::SimHashMaxDistance),
                   json::Field("minHashThreshold", &R::MinHashThreshold),
                   json::Field("ngramThreshold", &R::NgramThreshold),
                   json::Field("segmentMatchThreshold", &R::SegmentMatchThreshold),
                   json::Field("maxDiffPairs", &R::MaxDiffPairs),
                   json::Field("maxDiffSegments", &R::MaxDiffSegments),
                   json::Field("minHashWeight", &R::MinHashWeight),
                   json::Field("ngramWeight", &R::NgramWeight),
                   json::Field("metadataWeight", &R::MetadataWeight),
                   json::Field("normalizeOptions", &R::NormalizeOptions),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("selectedDocIds", &R::SelectedDocIDs).OmitEmpty(),
                   json::Field("screeningMode", &R::ScreeningMode).OmitEmpty(),
                   json::Field("analysisMode", &R::AnalysisMode).OmitEmpty(),
                   json::Field("pairPolicy", &R::PairPolicy).OmitEmpty(),
                   json::Field("maxNgramPairs", &R::MaxNgramPairs).OmitEmpty(),
                   json::Field("minOverlapRunes", &R::MinOverlapRunes).OmitEmpty(),
                   json::Field("minMergedSpanRunes", &R::MinMergedSpanRunes).OmitEmpty(),
                   json::Field("tenderExclusion", &R::TenderExclusion).OmitEmpty(),
                   json::Field("exclusionIndexByDoc", &R::ExclusionIndexByDoc).OmitEmpty().RowsOrNull(),
                   json::Field("configRefCount", &R::ConfigRefCount).OmitEmpty(),
                   json::Field("normConfigHash", &R::NormConfigHash).OmitEmpty(),
                   json::Field("enableCompareOffsetMap", &R::EnableCompareOffsetMap).OmitEmpty(),
                   json::Field("enableExactRunsPass", &R::EnableExactRunsPass).OmitEmpty(),
                   json::Field("enableTableRowMatch", &R::EnableTableRowMatch).OmitEmpty(),
                   json::Field("rerunPairId", &R::RerunPairID).OmitEmpty(),
                   json::Field("leftOutDocuments", &R::LeftOutDocuments).OmitEmpty(),
                   json::Field("failedPairs", &R::FailedPairs).OmitEmpty())
// The stored (compact) text and its reader; a text that does not decode is an
// error ("decode compare config: ...").
std::string EncodeConfig(const Config& c);
Result<Config> DecodeConfig(std::string_view text);

struct Progress {
  std::string Stage;
  double Percent = 0;  // 0 to 100
  std::string Message;
  bool operator==(const Progress&) const = default;
};
TENDRA_JSON_RECORD(Progress, "progress",
                   json::Field("stage", &R::Stage),
                   json::Field("percent", &R::Percent),
                   json::Field("message", &R::Message))
std::string EncodeProgress(const Progress& p);
// A text that does not decode gives an empty Progress: progress is advisory.
Progress DecodeProgress(std::string_view text);

using JobStatus = std::string;
inline constexpr std::string_view kJobPending = "pending";
inline constexpr std::string_view kJobQueued = "queued";
inline constexpr std::string_view kJobRunning = "running";
inline constexpr std::string_view kJobCompleted = "completed";
inline constexpr std::string_view kJobFailed = "failed";
inline constexpr std::string_view kJobCancelled = "cancelled";

struct Job {
  std::string ID;
  std::string ProjectID;
  JobStatus Status;
  compare::Config Config;
  compare::Progress Progress;
  std::string ErrorMsg;
  std::optional<timefmt::TimePoint> StartedAt;
  std::optional<timefmt::TimePoint> EndedAt;
  timefmt::TimePoint CreatedAt{};
};

struct AnalysisTierPreset {
  std::string Mode;
  std::string Label;  // shown to the user; not used by the pipeline
  int SimHashMaxDistance = 0;
  double MinHashThreshold = 0;
  double NgramThreshold = 0;
  double SegmentMatchThreshold = 0;
  int MinOverlapRunes = 0;
  bool ScreeningMode = false;
  int MaxNgramPairs = 0;
  int MaxDiffSegments = 0;
  int MaxDiffPairs = 0;
};

// The preset whose Mode equals mode exactly (no trimming, case-sensitive);
// any other text gives the "strict" preset.
AnalysisTierPreset AnalysisTierPresetForMode(std::string_view mode);

// Copies the preset of mode (normalised as above) into c, then sets the pair
// policy: "top" with the preset's pair cap (30 when that is 0 or less) for
// "screening", "all" with no cap otherwise. Weights, options and switches stay.
// A null c does nothing.
void ApplyAnalysisMode(Config* c, std::string_view mode);

// Weights 0.25 / 0.55 / 0.2, footers ignored, minimum merged span 8, exact-run
// pass and table-row channel on, then the "strict" tier.
Config DefaultConfig();

// The larger of the evidence score and the weighted mean of the evidence score
// and the metadata risk when the risk, its weight and the weight sum are
// positive, else the evidence score; clamped to 0..1. Metadata only ever raises
// the score. The MinHash score and weight take no part.
double OverallScoreWithConfig(double minHashScore, double evidenceScore, double metadataRisk, const Config& c);

// The job's normalisation identity: 32 lower-case hexadecimal digits (the first
// 16 bytes of SHA-256 over a fixed compact JSON of the normalisation-relevant
// settings, the normalized-document version key and kSegmentsAlgoVersion).
// Caps, weights, selections, the pair policy and the stored hash itself take no
// part. "" if the form cannot be written.
std::string ComputeNormConfigHash(const Config& c);

// The fixed JSON form the hash is taken over (exposed for its tests).
std::string normConfigWireJSON(const Config& c);
// Compact JSON in the writer form the hash fixes: members as given, numbers in
// the shortest form that reads back to the same value (integral values without
// a fraction, exponents only below 1e-6 or from 1e21), strings with "<", ">",
// "&", U+2028 and U+2029 as \u escapes and invalid UTF-8 as U+FFFD.
std::string canonicalJSON(const Json& j);

}  // namespace tendra::compare
