// One row of the pair's evidence table as the page shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/report/pair_workbook.h"

namespace tendra::app {

using json::ToJson;

// One entry of the evidence navigator.
struct EvidenceRecordDTO {
  // The first four members are written even when empty. MatchTier, EvidenceTier and EvidenceScale
  // have keys of their own and are dropped when empty; they are not filled in from Tier or Scale.
  std::string ID;
  std::string Tier;
  std::string Scale;
  std::string Source;
  std::string HighlightLevel;
  std::string MatchTier;
  std::string EvidenceTier;
  std::string EvidenceScale;
  double Score = 0;
  int OverlapRunes = 0;
  // Segment indexes are written even at 0, unlike those of a content tree node, while a page of 0
  // is left out. A row with both indexes 0, PageA 0 and PageB 3 gives segAIndex 0, segBIndex 0 and
  // pageB 3.
  int SegAIndex = 0;
  int SegBIndex = 0;
  int PageA = 0;
  int PageB = 0;
  std::string TextAPreview;
  std::string TextBPreview;
  std::string OverlapPreview;
  std::string NavLabel;
  // When unset, the key is missing from the JSON rather than null.
  std::optional<MatchEvidenceDTO> Evidence;
  bool IsTableRowMatch = false;
  std::string BlockKind;
  std::string BodyRange;
  std::vector<EvidenceRuneSpanDTO> SentenceSpansA;
  std::vector<EvidenceRuneSpanDTO> SentenceSpansB;
  // The equal text and its spans are separate members for each side. Each is dropped on its own
  // when empty, so a reader can meet the text without the spans.
  std::string EqualTextA;
  std::string EqualTextB;
  std::vector<EvidenceRuneSpanDTO> EqualSpansA;
  std::vector<EvidenceRuneSpanDTO> EqualSpansB;
  // Goes into the nested evidence and the span lists as well. Two rows without evidence match on
  // that member, and Score is compared exactly, with no tolerance for rounding.
  bool operator==(const EvidenceRecordDTO&) const = default;
};

// The order here is the order of the keys in the JSON, and it follows the struct.
TENDRA_JSON_RECORD(EvidenceRecordDTO, "evidenceRecord",
                   json::Field("id", &R::ID),
                   json::Field("tier", &R::Tier),
                   json::Field("scale", &R::Scale),
                   json::Field("source", &R::Source),
                   json::Field("highlightLevel", &R::HighlightLevel).OmitEmpty(),
                   json::Field("matchTier", &R::MatchTier).OmitEmpty(),
                   json::Field("evidenceTier", &R::EvidenceTier).OmitEmpty(),
                   json::Field("evidenceScale", &R::EvidenceScale).OmitEmpty(),
                   json::Field("score", &R::Score).OmitEmpty(),
                   json::Field("overlapRunes", &R::OverlapRunes).OmitEmpty(),
                   json::Field("segAIndex", &R::SegAIndex),
                   json::Field("segBIndex", &R::SegBIndex),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("textAPreview", &R::TextAPreview).OmitEmpty(),
                   json::Field("textBPreview", &R::TextBPreview).OmitEmpty(),
                   json::Field("overlapPreview", &R::OverlapPreview).OmitEmpty(),
                   json::Field("navLabel", &R::NavLabel).OmitEmpty(),
                   json::Field("evidence", &R::Evidence).OmitEmpty(),
                   json::Field("isTableRowMatch", &R::IsTableRowMatch).OmitEmpty(),
                   json::Field("blockKind", &R::BlockKind).OmitEmpty(),
                   json::Field("bodyRange", &R::BodyRange).OmitEmpty(),
                   json::Field("sentenceSpansA", &R::SentenceSpansA).OmitEmpty(),
                   json::Field("sentenceSpansB", &R::SentenceSpansB).OmitEmpty(),
                   json::Field("equalTextA", &R::EqualTextA).OmitEmpty(),
                   json::Field("equalTextB", &R::EqualTextB).OmitEmpty(),
                   json::Field("equalSpansA", &R::EqualSpansA).OmitEmpty(),
                   json::Field("equalSpansB", &R::EqualSpansB).OmitEmpty())

}  // namespace tendra::app
