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

#include "backend/app/wire/evidence_record_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/report/pair_workbook.h"

namespace tendra::app {

inline constexpr int kEvidencePreviewRunes = 80;
inline constexpr int kSameTextMaxRunes = 32767;

using json::ToJson;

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
