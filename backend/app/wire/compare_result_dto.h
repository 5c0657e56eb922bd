// The wire records of a finished analysis: the risk overview (CompareResultDTO
// with its pair summaries, matrix cells, documents, same-file pairs and tender
// exclusion figures, and what the analysis left out), a job's summary line (CompareJobSummaryDTO), a project
// card (ProjectCardSummaryDTO) and a pair's rerun hint (PairRerunHintDTO).
//
// JSON: each record's field description below (keys in member order; members
// noted "omitted when ..." are left out then). The overview and the card are
// also the stored cache forms, so both read back: decoding is strict about
// types (a member of the wrong type fails the whole record) and lets absent or
// null members keep their zero value. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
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

using json::ToJson;

TENDRA_JSON_RECORD(DimensionScoresDTO, "dimensionScores",
                   json::Field("keyInfo", &R::KeyInfo),
                   json::Field("metadata", &R::Metadata),
                   json::Field("format", &R::Format),
                   json::Field("image", &R::Image),
                   json::Field("content", &R::Content),
                   json::Field("fingerprint", &R::Fingerprint).OmitEmpty())

TENDRA_JSON_RECORD(PairScoreDTO, "scores",
                   json::Field("overall", &R::OverallScore),
                   json::Field("simHashDist", &R::SimHashDistance),
                   json::Field("minHashJaccard", &R::MinHashJaccard),
                   json::Field("evidenceScore", &R::EvidenceScore),
                   json::Field("metadataRisk", &R::MetadataRisk),
                   json::Field("formatScore", &R::FormatScore),
                   json::Field("flag", &R::Flag))

TENDRA_JSON_RECORD(PairSummaryDTO, "topPairs",
                   json::Field("pairId", &R::PairID),
                   json::Field("docAName", &R::DocAName),
                   json::Field("docBName", &R::DocBName),
                   json::Field("overallScore", &R::OverallScore),
                   json::Field("comprehensiveRisk", &R::ComprehensiveRisk),
                   json::Field("riskLevel", &R::RiskLevel),
                   json::Field("flag", &R::Flag),
                   json::Field("scores", &R::Scores),
                   json::Field("dimensionScores", &R::DimensionScores),
                   json::Field("segmentCount", &R::SegmentCount),
                   json::Field("focusKeywordHitCount", &R::FocusKeywordHitCount).OmitEmpty(),
                   json::Field("imageExactCount", &R::ImageExactCount).OmitEmpty(),
                   json::Field("imageSimilarCount", &R::ImageSimilarCount).OmitEmpty(),
                   json::Field("fingerprintHintCount", &R::FingerprintHintCount).OmitEmpty(),
                   json::Field("excludedSegmentCount", &R::ExcludedSegmentCount).OmitEmpty(),
                   json::Field("metadataFlags", &R::MetadataFlags),
                   json::Field("metadataSameCount", &R::MetadataSameCount).OmitEmpty(),
                   json::Field("formatEvidenceCount", &R::FormatEvidenceCount).OmitEmpty(),
                   json::Field("sameFile", &R::SameFile),
                   json::Field("riskTriggers", &R::RiskTriggers).OmitEmpty(),
                   json::Field("structureCapabilityA", &R::StructureCapabilityA).OmitEmpty(),
                   json::Field("structureCapabilityB", &R::StructureCapabilityB).OmitEmpty(),
                   json::Field("structureNoteA", &R::StructureNoteA).OmitEmpty(),
                   json::Field("structureNoteB", &R::StructureNoteB).OmitEmpty(),
                   json::Field("docRemoved", &R::DocRemoved).OmitEmpty())

TENDRA_JSON_RECORD(MatrixCellDTO, "matrix",
                   json::Field("pairId", &R::PairID),
                   json::Field("docAId", &R::DocAID),
                   json::Field("docBId", &R::DocBID),
                   json::Field("score", &R::Score),
                   json::Field("comprehensiveRisk", &R::ComprehensiveRisk),
                   json::Field("riskLevel", &R::RiskLevel),
                   json::Field("evidenceScore", &R::EvidenceScore),
                   json::Field("minHashJaccard", &R::MinHashJaccard),
                   json::Field("metadataRisk", &R::MetadataRisk),
                   json::Field("formatScore", &R::FormatScore),
                   json::Field("imageHitCount", &R::ImageHitCount),
                   json::Field("imageExactCount", &R::ImageExactCount).OmitEmpty(),
                   json::Field("imageSimilarCount", &R::ImageSimilarCount).OmitEmpty(),
                   json::Field("segmentCount", &R::SegmentCount).OmitEmpty(),
                   json::Field("focusKeywordHitCount", &R::FocusKeywordHitCount).OmitEmpty(),
                   json::Field("sameFile", &R::SameFile).OmitEmpty(),
                   json::Field("riskTriggers", &R::RiskTriggers).OmitEmpty(),
                   json::Field("fingerprintHintCount", &R::FingerprintHintCount).OmitEmpty(),
                   json::Field("dimensionScores", &R::DimensionScores),
                   json::Field("flag", &R::Flag))

TENDRA_JSON_RECORD(DocSummaryDTO, "documents",
                   json::Field("id", &R::ID),
                   json::Field("name", &R::Name),
                   json::Field("fileHash", &R::FileHash).OmitEmpty())

TENDRA_JSON_RECORD(SameFilePairDTO, "sameFilePairs",
                   json::Field("docAId", &R::DocAID),
                   json::Field("docBId", &R::DocBID),
                   json::Field("docAName", &R::DocAName),
                   json::Field("docBName", &R::DocBName),
                   json::Field("fileHash", &R::FileHash))

TENDRA_JSON_RECORD(TenderExclusionStatsDTO, "tenderExclusion",
                   json::Field("enabled", &R::Enabled),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("tenderParagraphCount", &R::TenderParagraphCount),
                   json::Field("excludedParagraphCount", &R::ExcludedParagraphCount),
                   json::Field("excludedSegmentCount", &R::ExcludedSegmentCount),
                   json::Field("affectedPairCount", &R::AffectedPairCount),
                   json::Field("configRefCount", &R::ConfigRefCount).OmitEmpty(),
                   json::Field("configTextExcludedCount", &R::ConfigTextExcludedCount).OmitEmpty(),
                   json::Field("indexExcludedCount", &R::IndexExcludedCount).OmitEmpty(),
                   json::Field("comparedPairCount", &R::ComparedPairCount).OmitEmpty())

TENDRA_JSON_RECORD(CompareResultDTO, "result",
                   json::Field("jobId", &R::JobID),
                   json::Field("projectId", &R::ProjectID),
                   json::Field("pairCount", &R::PairCount),
                   json::Field("selectedDocCount", &R::SelectedDocCount),
                   json::Field("analysisMode", &R::AnalysisMode).OmitEmpty(),
                   json::Field("topPairs", &R::TopPairs),
                   json::Field("matrix", &R::Matrix),
                   json::Field("documents", &R::Documents),
                   json::Field("sameFilePairs", &R::SameFilePairs),
                   json::Field("tenderExclusion", &R::TenderExclusion).OmitEmpty(),
                   json::Field("leftOutDocuments", &R::LeftOutDocuments).OmitEmpty(),
                   json::Field("failedPairs", &R::FailedPairs).OmitEmpty(),
                   json::Field("removedDocIds", &R::RemovedDocIDs).OmitEmpty())

TENDRA_JSON_RECORD(CompareJobSummaryDTO, "latestJob",
                   json::Field("jobId", &R::JobID),
                   json::Field("status", &R::Status),
                   json::Field("createdAt", &R::CreatedAt),
                   json::Field("startedAt", &R::StartedAt).OmitEmpty(),
                   json::Field("endedAt", &R::EndedAt).OmitEmpty(),
                   json::Field("pairCount", &R::PairCount),
                   json::Field("errorMsg", &R::ErrorMsg).OmitEmpty())

TENDRA_JSON_RECORD(ProjectCardSummaryDTO, "summary",
                   json::Field("projectId", &R::ProjectID),
                   json::Field("status", &R::Status),
                   json::Field("riskLevel", &R::RiskLevel).OmitEmpty(),
                   json::Field("topRisk", &R::TopRisk).OmitEmpty(),
                   json::Field("repeatRate", &R::RepeatRate).OmitEmpty(),
                   json::Field("highSegmentCount", &R::HighSegmentCount).OmitEmpty(),
                   json::Field("pairCount", &R::PairCount).OmitEmpty(),
                   json::Field("progress", &R::Progress).OmitEmpty(),
                   json::Field("latestJob", &R::LatestJob).OmitEmpty())

TENDRA_JSON_RECORD(PairRerunHintDTO, "rerunHint",
                   json::Field("pairId", &R::PairID),
                   json::Field("segmentsAlgoVersion", &R::SegmentsAlgoVersion),
                   json::Field("currentSegmentsAlgoVersion", &R::CurrentSegmentsAlgoVersion),
                   json::Field("needsRerun", &R::NeedsRerun))

// The cached overview; what is set only when it is served (RemovedDocIDs and
// each pair's DocRemoved) is never taken from the cache.
Result<CompareResultDTO> CompareResultDTOFromJson(const Json& j);
// The cached card.
Result<ProjectCardSummaryDTO> ProjectCardSummaryDTOFromJson(const Json& j);

}  // namespace tendra::app
