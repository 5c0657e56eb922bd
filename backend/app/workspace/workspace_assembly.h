// The wire records of a whole pair workspace and of the smaller reads around a
// pair (its plain segment list, the full texts of one match, the retired
// segment difference), and the JSON writers that fix their key order and omit
// rules. CompareWorkspace::GetPairWorkspace (app/compare) fills PairWorkspaceDTO.
//
// Plain values; no thread-safety concerns.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/compare_dto.h"
#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/workspace/format_compare.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/app/wire/table_row_dto.h"
#include "backend/app/workspace/workspace_clues.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/workspace_evidence_records.h"
#include "backend/app/workspace/workspace_hints.h"
#include "backend/app/workspace/workspace_manifest.h"
#include "backend/app/workspace/workspace_outline.h"
#include "backend/app/workspace/workspace_tree.h"
#include "backend/app/workspace/workspace_verdict.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/config.h"

namespace tendra::app {

inline constexpr std::string_view kErrMatchIDRequired = "matchId required";
inline constexpr std::string_view kErrMatchOtherPair = "match 不属于该文档对";

// One side's document facts.
struct DocumentPreviewMetaDTO {
  std::string ID;
  std::string FileName;
  std::string Format;
  int ParagraphCount = 0;
  std::string FileHash;            // omitted when empty
  int64_t FileSize = 0;            // omitted when 0
  std::string SidecarSource;       // omitted when empty
  std::string Capability;          // omitted when empty
  std::string StructureCapability; // omitted when empty
  std::string StructureNote;       // omitted when empty
  bool StructureAnchorAllowed = false;  // omitted when false
  bool TableEvidenceReliable = false;   // omitted when false
  bool operator==(const DocumentPreviewMetaDTO&) const = default;
};

struct PairTenderExclusionDTO {
  bool Enabled = true;
  std::string TenderDocID;    // omitted when empty
  std::string TenderDocName;  // omitted when empty
  int ExcludedSegmentCount = 0;
  int ExcludedParagraphCount = 0;
  bool HasExcludedSegments = false;
  bool operator==(const PairTenderExclusionDTO&) const = default;
};

struct PairWorkspaceDTO {
  std::string PairID;
  DocumentPreviewMetaDTO DocA;
  DocumentPreviewMetaDTO DocB;
  PairScoreDTO Scores;
  std::vector<std::string> MetadataFlags;  // never null
  std::vector<MatchAnchorDTO> Matches;     // texts and sentence hits emptied
  std::optional<std::vector<EvidenceRecordDTO>> Evidence;  // omitted when none or empty
  std::vector<FingerprintHintDTO> FingerprintHints;
  std::vector<MetadataRecordDTO> MetadataA;
  std::vector<MetadataRecordDTO> MetadataB;
  std::vector<ParagraphManifestDTO> ParagraphsA;
  std::vector<ParagraphManifestDTO> ParagraphsB;
  bool ParagraphsPartial = false;  // omitted when false
  FormatCompareDTO FormatCompare;
  ImageCompareDTO ImageCompare;
  // null when no keyword remains, [] when the project cannot be read.
  std::optional<std::vector<std::string>> FocusKeywords;
  bool SameFile = false;
  std::optional<PairTenderExclusionDTO> TenderExclusion;
  std::optional<CollusionCluesDTO> CollusionClues;
  std::optional<std::vector<EntityReviewDTO>> EntityReviews;  // omitted when none or empty
  std::vector<OutlineSectionDTO> OutlineA;                    // omitted when empty
  std::vector<OutlineSectionDTO> OutlineB;
  std::vector<SectionAlignmentDTO> SectionAlignments;
  std::optional<ContentAlignmentDTO> ContentAlignment;
  std::vector<SectionDupStatDTO> SectionDupStats;
  int VisibleContentCount = 0;
  int VisibleFingerprintCount = 0;  // omitted when 0
  std::string NormConfigHash;       // omitted when empty
  std::vector<TableRowViewDTO> TableRowViewsA;  // omitted when empty
  std::vector<TableRowViewDTO> TableRowViewsB;
  bool NeedsReanalyze = false;  // omitted when false
  std::optional<WorkspaceValidationDTO> WorkspaceValidation;
  std::string SegmentsAlgoVersion;  // omitted when empty
  std::string CurrentSegmentsAlgoVersion = std::string(compare::kSegmentsAlgoVersion);
  bool NeedsPairRerun = false;  // omitted when false
};

struct SegmentMatchDTO {
  std::string ID;
  double Score = 0;
  std::string TextA;
  std::string TextB;
};

struct PairDetailDTO {
  std::string PairID;
  Json DocA;  // the document record as the document service writes it
  Json DocB;
  PairScoreDTO Scores;
  std::vector<std::string> MetadataFlags;  // never null
  std::vector<SegmentMatchDTO> SimilarSegments;
};

struct MatchTextsDTO {
  std::string PairID;
  std::string MatchID;
  std::string TextA;   // full paragraph or table-row texts
  std::string TextB;
  std::string CleanA;  // the segment's own texts; omitted when empty
  std::string CleanB;
};

struct DiffChunkDTO {
  std::string Type;
  std::string Text;
};
struct SegmentDiffDTO {
  std::string SegmentID;
  std::vector<DiffChunkDTO> Chunks;
};

using json::ToJson;

TENDRA_JSON_RECORD(DocumentPreviewMetaDTO, "documentPreviewMeta",
                   json::Field("id", &R::ID),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("paragraphCount", &R::ParagraphCount),
                   json::Field("fileHash", &R::FileHash).OmitEmpty(),
                   json::Field("fileSize", &R::FileSize).OmitEmpty(),
                   json::Field("sidecarSource", &R::SidecarSource).OmitEmpty(),
                   json::Field("capability", &R::Capability).OmitEmpty(),
                   json::Field("structureCapability", &R::StructureCapability).OmitEmpty(),
                   json::Field("structureNote", &R::StructureNote).OmitEmpty(),
                   json::Field("structureAnchorAllowed", &R::StructureAnchorAllowed).OmitEmpty(),
                   json::Field("tableEvidenceReliable", &R::TableEvidenceReliable).OmitEmpty())

TENDRA_JSON_RECORD(PairTenderExclusionDTO, "pairTenderExclusion",
                   json::Field("enabled", &R::Enabled),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("tenderDocName", &R::TenderDocName).OmitEmpty(),
                   json::Field("excludedSegmentCount", &R::ExcludedSegmentCount),
                   json::Field("excludedParagraphCount", &R::ExcludedParagraphCount),
                   json::Field("hasExcludedSegments", &R::HasExcludedSegments))

TENDRA_JSON_RECORD(PairWorkspaceDTO, "pairWorkspace",
                   json::Field("pairId", &R::PairID),
                   json::Field("docA", &R::DocA),
                   json::Field("docB", &R::DocB),
                   json::Field("scores", &R::Scores),
                   json::Field("metadataFlags", &R::MetadataFlags),
                   json::Field("matches", &R::Matches),
                   json::Field("evidence", &R::Evidence).OmitEmpty(),
                   json::Field("fingerprintHints", &R::FingerprintHints),
                   json::Field("metadataA", &R::MetadataA),
                   json::Field("metadataB", &R::MetadataB),
                   json::Field("paragraphsA", &R::ParagraphsA),
                   json::Field("paragraphsB", &R::ParagraphsB),
                   json::Field("paragraphsPartial", &R::ParagraphsPartial).OmitEmpty(),
                   json::Field("formatCompare", &R::FormatCompare),
                   json::Field("imageCompare", &R::ImageCompare),
                   json::Field("focusKeywords", &R::FocusKeywords),
                   json::Field("sameFile", &R::SameFile),
                   json::Field("tenderExclusion", &R::TenderExclusion).OmitEmpty(),
                   json::Field("collusionClues", &R::CollusionClues).OmitEmpty(),
                   json::Field("entityReviews", &R::EntityReviews).OmitEmpty(),
                   json::Field("outlineA", &R::OutlineA).OmitEmpty(),
                   json::Field("outlineB", &R::OutlineB).OmitEmpty(),
                   json::Field("sectionAlignments", &R::SectionAlignments).OmitEmpty(),
                   json::Field("contentAlignment", &R::ContentAlignment).OmitEmpty(),
                   json::Field("sectionDupStats", &R::SectionDupStats).OmitEmpty(),
                   json::Field("visibleContentCount", &R::VisibleContentCount),
                   json::Field("visibleFingerprintCount", &R::VisibleFingerprintCount).OmitEmpty(),
                   json::Field("normConfigHash", &R::NormConfigHash).OmitEmpty(),
                   json::Field("tableRowViewsA", &R::TableRowViewsA).OmitEmpty(),
                   json::Field("tableRowViewsB", &R::TableRowViewsB).OmitEmpty(),
                   json::Field("needsReanalyze", &R::NeedsReanalyze).OmitEmpty(),
                   json::Field("workspaceValidation", &R::WorkspaceValidation).OmitEmpty(),
                   json::Field("segmentsAlgoVersion", &R::SegmentsAlgoVersion).OmitEmpty(),
                   json::Field("currentSegmentsAlgoVersion", &R::CurrentSegmentsAlgoVersion),
                   json::Field("needsPairRerun", &R::NeedsPairRerun).OmitEmpty())

TENDRA_JSON_RECORD(SegmentMatchDTO, "segmentMatch",
                   json::Field("id", &R::ID),
                   json::Field("score", &R::Score),
                   json::Field("textA", &R::TextA),
                   json::Field("textB", &R::TextB))

// docA and docB as {} when the document could not be read.
Json ToJson(const PairDetailDTO& d);

TENDRA_JSON_RECORD(MatchTextsDTO, "matchTexts",
                   json::Field("pairId", &R::PairID),
                   json::Field("matchId", &R::MatchID),
                   json::Field("textA", &R::TextA),
                   json::Field("textB", &R::TextB),
                   json::Field("cleanA", &R::CleanA).OmitEmpty(),
                   json::Field("cleanB", &R::CleanB).OmitEmpty())

TENDRA_JSON_RECORD(DiffChunkDTO, "diffChunk",
                   json::Field("type", &R::Type),
                   json::Field("text", &R::Text))

TENDRA_JSON_RECORD(SegmentDiffDTO, "segmentDiff",
                   json::Field("segmentId", &R::SegmentID),
                   json::Field("chunks", &R::Chunks))

// A matched manifest entry with a match id takes the stripped text of that
// match's side as its text, display text and preview; a later match of an id
// replaces an earlier one.
void syncParagraphTexts(std::vector<ParagraphManifestDTO>& manifests, const std::vector<MatchAnchorDTO>& matches,
                        bool sideA);

// The facts of one side: capability from the document's format, structure
// facts from its normalized form.
DocumentPreviewMetaDTO documentPreviewMeta(const document::Document& d, const normalize::NormalizedDocument& norm,
                                           int paragraphCount, const std::string& sidecarSource);

}  // namespace tendra::app
