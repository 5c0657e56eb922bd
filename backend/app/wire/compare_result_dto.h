// The wire records of a finished analysis: the risk overview (CompareResultDTO
// with its pair summaries, matrix cells, documents, same-file pairs and tender
// exclusion figures, and what the analysis left out), a job's summary line (CompareJobSummaryDTO), a project
// card (ProjectCardSummaryDTO) and a pair's rerun hint (PairRerunHintDTO).
//
// JSON: keys in member order; members noted "omitted when ..." are left out
// then. The overview and the card are also the stored cache forms, so both
// read back: decoding is strict about types (a member of the wrong type fails
// the whole record) and lets absent or null members keep their zero value.
// Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/domain/compare/config.h"

namespace tendra::app {

// Each 0..100 with one decimal.
struct DimensionScoresDTO {
  double KeyInfo = 0;
  double Metadata = 0;
  double Format = 0;
  double Image = 0;
  double Content = 0;
  double Fingerprint = 0;  // omitted when 0
};

// A pair's stored scores; Flag carries the pair summary's flag.
struct PairScoreDTO {
  double OverallScore = 0;
  int SimHashDistance = 0;
  double MinHashJaccard = 0;
  double EvidenceScore = 0;
  double MetadataRisk = 0;
  double FormatScore = 0;
  std::string Flag;
};
Json ToJson(const PairScoreDTO& s);

struct PairSummaryDTO {
  std::string PairID;
  std::string DocAName;
  std::string DocBName;
  double OverallScore = 0;
  double ComprehensiveRisk = 0;
  std::string RiskLevel;
  std::string Flag;
  PairScoreDTO Scores;
  DimensionScoresDTO DimensionScores;
  int SegmentCount = 0;
  int FocusKeywordHitCount = 0;   // omitted when 0
  int ImageExactCount = 0;        // omitted when 0
  int ImageSimilarCount = 0;      // omitted when 0
  int FingerprintHintCount = 0;   // omitted when 0
  int ExcludedSegmentCount = 0;   // omitted when 0
  std::optional<std::vector<std::string>> MetadataFlags;  // null when absent
  int MetadataSameCount = 0;      // omitted when 0
  int FormatEvidenceCount = 0;    // omitted when 0
  bool SameFile = false;
  std::vector<std::string> RiskTriggers;  // omitted when empty
  std::string StructureCapabilityA;       // the four omitted when empty
  std::string StructureCapabilityB;
  std::string StructureNoteA;
  std::string StructureNoteB;
  bool DocRemoved = false;  // omitted when false; set when served, never cached
};

struct MatrixCellDTO {
  std::string PairID;
  std::string DocAID;
  std::string DocBID;
  double Score = 0;
  double ComprehensiveRisk = 0;
  std::string RiskLevel;
  double EvidenceScore = 0;
  double MinHashJaccard = 0;
  double MetadataRisk = 0;
  double FormatScore = 0;
  int ImageHitCount = 0;
  int ImageExactCount = 0;       // omitted when 0
  int ImageSimilarCount = 0;     // omitted when 0
  int SegmentCount = 0;          // omitted when 0
  int FocusKeywordHitCount = 0;  // omitted when 0
  bool SameFile = false;         // omitted when false
  std::vector<std::string> RiskTriggers;  // omitted when empty
  int FingerprintHintCount = 0;  // omitted when 0
  DimensionScoresDTO DimensionScores;
  std::string Flag;
};

struct DocSummaryDTO {
  std::string ID;
  std::string Name;
  std::string FileHash;  // omitted when empty
};

struct SameFilePairDTO {
  std::string DocAID;
  std::string DocBID;
  std::string DocAName;
  std::string DocBName;
  std::string FileHash;
};

struct TenderExclusionStatsDTO {
  bool Enabled = false;
  std::string TenderDocID;  // omitted when empty
  int TenderParagraphCount = 0;
  int ExcludedParagraphCount = 0;
  int ExcludedSegmentCount = 0;
  int AffectedPairCount = 0;
  int ConfigRefCount = 0;           // the four omitted when 0
  int ConfigTextExcludedCount = 0;
  int IndexExcludedCount = 0;
  int ComparedPairCount = 0;
};

struct CompareResultDTO {
  std::string JobID;
  std::string ProjectID;
  int PairCount = 0;  // entries of TopPairs
  int SelectedDocCount = 0;
  std::string AnalysisMode;  // omitted when empty
  std::vector<PairSummaryDTO> TopPairs;  // [] when empty
  std::vector<MatrixCellDTO> Matrix;     // [] when empty
  std::vector<DocSummaryDTO> Documents;  // [] when empty
  std::optional<std::vector<SameFilePairDTO>> SameFilePairs;  // null when none
  std::optional<TenderExclusionStatsDTO> TenderExclusion;     // omitted when absent
  // What the analysis left out, in the job's stored form.
  std::vector<compare::LeftOutDocument> LeftOutDocuments;  // omitted when empty
  std::vector<compare::FailedPair> FailedPairs;            // omitted when empty
  // Documents of the pairs that were removed from the project since; set when
  // the overview is served (never cached), ascending; omitted when empty.
  std::vector<std::string> RemovedDocIDs;
};

struct CompareJobSummaryDTO {
  std::string JobID;
  std::string Status;
  int64_t CreatedAt = 0;  // Unix milliseconds
  int64_t StartedAt = 0;  // omitted when 0
  int64_t EndedAt = 0;    // omitted when 0
  int PairCount = 0;
  std::string ErrorMsg;  // omitted when empty
};

struct ProjectCardSummaryDTO {
  std::string ProjectID;
  std::string Status;  // "draft", "queued", "running", "failed" or "completed"
  std::string RiskLevel;    // omitted when empty
  double TopRisk = 0;       // omitted when 0
  double RepeatRate = 0;    // omitted when 0
  int HighSegmentCount = 0; // omitted when 0
  int PairCount = 0;        // omitted when 0
  double Progress = 0;      // omitted when 0
  std::optional<CompareJobSummaryDTO> LatestJob;  // omitted when absent
};

struct PairRerunHintDTO {
  std::string PairID;
  std::string SegmentsAlgoVersion;
  std::string CurrentSegmentsAlgoVersion;
  bool NeedsRerun = false;
};

Json ToJson(const DocSummaryDTO& d);
Json ToJson(const SameFilePairDTO& p);
Json ToJson(const DimensionScoresDTO& d);
Json ToJson(const PairSummaryDTO& p);
Json ToJson(const MatrixCellDTO& m);
Json ToJson(const TenderExclusionStatsDTO& t);
Json ToJson(const CompareResultDTO& r);
Json ToJson(const CompareJobSummaryDTO& s);
// A list of job summaries; [] when empty.
Json ToJson(const std::vector<CompareJobSummaryDTO>& list);
Json ToJson(const ProjectCardSummaryDTO& c);
// A list of cards; [] when empty.
Json ToJson(const std::vector<ProjectCardSummaryDTO>& list);
Json ToJson(const PairRerunHintDTO& h);

Result<CompareResultDTO> CompareResultDTOFromJson(const Json& j);
Result<ProjectCardSummaryDTO> ProjectCardSummaryDTOFromJson(const Json& j);

}  // namespace tendra::app
