// The evidence vocabulary of the display matches: every match gets its tier,
// scale, source and a completed evidence detail (so "reasonCodes" is [] rather
// than null on every match), the evidence navigator gets one record per
// passage, and the pair evidence workbook gets one labelled content row per match.
//
// The records are built from matches that still hold their texts and sentence
// hits; they copy every list they carry, so a later change of the matches does
// not reach them. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/report/pair_workbook.h"

namespace tendra::app {

inline constexpr int kEvidencePreviewRunes = 80;
inline constexpr int kSameTextMaxRunes = 32767;

// One entry of the evidence navigator.
struct EvidenceRecordDTO {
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
  int SegAIndex = 0;
  int SegBIndex = 0;
  int PageA = 0;
  int PageB = 0;
  std::string TextAPreview;
  std::string TextBPreview;
  std::string OverlapPreview;
  std::string NavLabel;
  std::optional<MatchEvidenceDTO> Evidence;
  bool IsTableRowMatch = false;
  std::string BlockKind;
  std::string BodyRange;
  std::vector<EvidenceRuneSpanDTO> SentenceSpansA;
  std::vector<EvidenceRuneSpanDTO> SentenceSpansB;
  std::string EqualTextA;
  std::string EqualTextB;
  std::vector<EvidenceRuneSpanDTO> EqualSpansA;
  std::vector<EvidenceRuneSpanDTO> EqualSpansB;
  bool operator==(const EvidenceRecordDTO&) const = default;
};

using json::ToJson;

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

// Gives every match its tier, scale, source and evidence detail, in place.
// An empty evidence scale takes the derived scale.
void enrichMatchFourTuple(std::vector<MatchAnchorDTO>& matches);

// One record per passage, tender-excluded ones included: matches that overlap
// on both sides are one passage, standing under its strongest match (tier, then
// overlap); the records come in the order of each passage's first match. No
// list when there are no matches. The navigator label opens where the clause
// holding the passage's start opens (see navigatorLabel).
std::optional<std::vector<EvidenceRecordDTO>> buildEvidenceRecords(const std::vector<MatchAnchorDTO>& matches);

// A navigator label from a paragraph's text: it begins where the sentence or
// clause holding rune passageStart begins (the paragraph's start, or right
// after a blank or a punctuation mark that joins no figure or word), and runs
// for at most limit runes; a longer text is cut after a clause in the second
// half of the room, else where no figure or Latin word is split, and ends
// with "…".
std::string navigatorLabel(std::string_view paragraph, int passageStart, int limit);

// What the pair evidence workbook knows of one match.
struct EvidenceRowInput {
  std::string Tier;
  std::string Scale;  // not read by the row
  std::string BlockKind;
  std::string BodyRange;
  std::string MatchKind;  // not read by the row
  bool IsTableRow = false;
  double Score = 0;  // 0..1
  int OverlapRunes = 0;
  std::string OverlapPreview;
  std::string EqualTextA;
  std::string EqualTextB;
  std::string SectionA;
  std::string SectionB;
  std::string PageA;
  std::string PageB;
  std::string Source;
  std::string MatchTextA;  // the match's own texts
  std::string MatchTextB;
  std::string TextA;  // the full paragraph or table-row texts
  std::string TextB;
};

// One content row of the workbook: Chinese labels, "—" for blank sections and
// pages, the score as a whole percentage, and the text both sides share.
report::PairMatchRow ProjectEvidenceRow(const EvidenceRowInput& in);

// ---- helpers, exposed for their tests ----------------------------------------------------

// "red"/"orange"/"blue" and the rest as 高度雷同/相似/低置信提示.
std::string evidenceTierLabelFrom(std::string_view tier);
// The scale label of a block kind and body range.
std::string evidenceClassScaleLabel(std::string_view blockKind, std::string_view bodyRange);
std::string evidenceSourceLabelFrom(std::string_view source, bool isTableRow);
// The shared text shown in the workbook: "—" when there is none, at most 32,767 runes.
std::string exportSameText(std::string_view bodyRange, std::string_view equalTextA, std::string_view equalTextB,
                           std::string_view textA, std::string_view textB);
// The first of the two trimmed texts that is not empty, cut to 80 runes.
std::string shortestPreview(std::string_view first, std::string_view second);
// "toc", "sentence", "paragraph", "table-row" or "chapter".
std::string normalizedEvidenceScale(const MatchAnchorDTO& m);
// "entity", "table", "heading", "fingerprint" or "content".
std::string derivedEvidenceSource(const MatchAnchorDTO& m);

}  // namespace tendra::app
