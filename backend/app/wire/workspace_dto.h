// The wire records of the pair workspace's display matches: one MatchAnchorDTO
// per match the reading panes paint, with its spans, table-row keys, sentence
// hits, difference spans, paint mark and paint instructions, and the one
// description of each record's JSON keys, key order and omit rules.
//
// Offset frames (never mixed; each field's comment names its frame):
//   LocalRune   runes of a paragraph's display text (markup stripped)
//   DisplayRune runes of a match's display text ("textA" / "textB")
//   CleanByte   bytes of a document's normalized full text (paragraph Start/End axis)
//   CleanRune   runes of the compare-clean form of a match's display text
//   GlobalRune  a LocalRune offset plus the paragraph's GlobalStart
// Ends are exclusive everywhere.
//
// Lists written without an omit rule distinguish "no list" (std::nullopt, null)
// from an evaluated empty list ([]). Plain values; no thread-safety concerns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/base/json_fields.h"
#include "backend/domain/anchor/anchor.h"
#include "backend/domain/compare/span_merge.h"

// The two records the wire shares with the analysis are described in their
// own namespaces, where the JSON writer finds them.
namespace tendra::anchor {
TENDRA_JSON_RECORD(MatchSpan, "matchSpan",
                   json::Field("segIndex", &R::SegIndex).OmitEmpty(),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("localStart", &R::LocalStart),
                   json::Field("localEnd", &R::LocalEnd),
                   json::Field("cleanStart", &R::CleanStart).OmitEmpty(),
                   json::Field("cleanEnd", &R::CleanEnd).OmitEmpty(),
                   json::Field("globalStart", &R::GlobalStart).OmitEmpty(),
                   json::Field("globalEnd", &R::GlobalEnd).OmitEmpty())
}  // namespace tendra::anchor

namespace tendra::compare {
TENDRA_JSON_RECORD(TableRowKey, "tableRowKey",
                   json::Field("table", &R::Table),
                   json::Field("row", &R::Row),
                   json::Field("cells", &R::Cells),
                   json::Field("hitCols", &R::HitCols).OmitEmpty(),
                   json::Field("rowSpans", &R::RowSpans).OmitEmpty())
}  // namespace tendra::compare

namespace tendra::app {

using LocalRune = int;
using DisplayRune = int;
using CleanByte = int;
using CleanRune = int;
using GlobalRune = int;

// One position of a match side (SegIndex 0 also means "the match side's own"):
// the analysis' own record, LocalRune, CleanByte and GlobalRune offsets.
using MatchSpanDTO = anchor::MatchSpan;

// The table position of one side of a match (HitCols ascending; RowSpans the
// row numbers the logical row covers): the compare package's own record.
using TableRowKeyDTO = compare::TableRowKey;

// One aligned sentence pair inside a match.
struct SentenceHitDTO {
  int SentAIndex = 0;
  int SentBIndex = 0;
  double Score = 0;
  std::string TextA;
  std::string TextB;
  std::string OverlapPreview;
  LocalRune LocalStartA = 0;
  LocalRune LocalEndA = 0;
  LocalRune LocalStartB = 0;
  LocalRune LocalEndB = 0;
  std::string EvidenceScale;
  bool operator==(const SentenceHitDTO&) const = default;
};

// One difference of a match: clean offsets on both compare-clean forms, and the
// same range on the display texts, -1/-1 where it cannot be mapped.
struct DiffSpanDTO {
  CleanRune StartA = 0;
  CleanRune EndA = 0;
  CleanRune StartB = 0;
  CleanRune EndB = 0;
  DisplayRune DisplayStartA = -1;
  DisplayRune DisplayEndA = -1;
  DisplayRune DisplayStartB = -1;
  DisplayRune DisplayEndB = -1;
  bool operator==(const DiffSpanDTO&) const = default;
};

// A half-open rune span; the list it sits in names its frame (clean or display).
struct EvidenceRuneSpanDTO {
  int Start = 0;
  int End = 0;
  bool operator==(const EvidenceRuneSpanDTO&) const = default;
};

struct MatchMarkDTO {
  std::string Mode;  // "none", "whole", "span" or "spanDiff"
  bool operator==(const MatchMarkDTO&) const = default;
};

struct PaintRunDTO {
  DisplayRune Start = 0;
  DisplayRune End = 0;
  std::string Kind;  // "tier", "diff" or "plain"
  bool operator==(const PaintRunDTO&) const = default;
};

// Paint runs of each side cover its display text from 0 to its length, in order.
struct PaintIRDTO {
  std::string V = "1";
  std::vector<PaintRunDTO> RunsA;
  std::vector<PaintRunDTO> RunsB;
  bool operator==(const PaintIRDTO&) const = default;
};

struct EvidencePagesDTO {
  int A = 0;
  int B = 0;
  bool operator==(const EvidencePagesDTO&) const = default;
};

// Belongs to the wire format; nothing fills it yet.
struct EvidenceSpanRefDTO {
  LocalRune ALocalStart = 0;
  LocalRune ALocalEnd = 0;
  LocalRune BLocalStart = 0;
  LocalRune BLocalEnd = 0;
  bool operator==(const EvidenceSpanRefDTO&) const = default;
};

struct MatchEvidenceDTO {
  std::optional<std::vector<std::string>> ReasonCodes;  // written as null when no list was made
  std::vector<std::string> LexiconHits;
  std::vector<std::string> FeatureCodes;
  int Anchor = 0;
  double Coverage = 0;
  int SegA = 0;
  int SegB = 0;
  std::optional<EvidenceSpanRefDTO> Spans;
  std::optional<EvidencePagesDTO> Pages;
  bool operator==(const MatchEvidenceDTO&) const = default;
};

// One display match of the pair workspace: the members it shares with the
// compare package's MatchAnchor (offsets as named there), and its own.
struct MatchAnchorDTO : compare::MatchAnchorCommon {
  std::string TextARaw;
  std::string TextBRaw;
  std::vector<SentenceHitDTO> SentenceHits;
  std::optional<MatchMarkDTO> Mark;
  std::optional<PaintIRDTO> PaintIr;
  std::optional<MatchEvidenceDTO> Evidence;
  std::string Tier;
  std::string Scale;
  std::string Source;
  std::string BlockKind;
  std::string BodyRange;
  std::vector<EvidenceRuneSpanDTO> SentenceSpansA;  // CleanRune
  std::vector<EvidenceRuneSpanDTO> SentenceSpansB;
  std::string EqualTextA;
  std::string EqualTextB;
  std::vector<EvidenceRuneSpanDTO> EqualSpansA;  // CleanRune
  std::vector<EvidenceRuneSpanDTO> EqualSpansB;
  std::vector<EvidenceRuneSpanDTO> EqualDisplaySpansA;  // DisplayRune
  std::vector<EvidenceRuneSpanDTO> EqualDisplaySpansB;
  std::optional<std::vector<DiffSpanDTO>> DiffStruct;  // always written: null when unset
  bool operator==(const MatchAnchorDTO&) const = default;
};

using json::ToJson;

TENDRA_JSON_RECORD(SentenceHitDTO, "sentenceHit",
                   json::Field("sentAIndex", &R::SentAIndex),
                   json::Field("sentBIndex", &R::SentBIndex),
                   json::Field("score", &R::Score),
                   json::Field("textA", &R::TextA).OmitEmpty(),
                   json::Field("textB", &R::TextB).OmitEmpty(),
                   json::Field("overlapPreview", &R::OverlapPreview).OmitEmpty(),
                   json::Field("localStartA", &R::LocalStartA).OmitEmpty(),
                   json::Field("localEndA", &R::LocalEndA).OmitEmpty(),
                   json::Field("localStartB", &R::LocalStartB).OmitEmpty(),
                   json::Field("localEndB", &R::LocalEndB).OmitEmpty(),
                   json::Field("evidenceScale", &R::EvidenceScale).OmitEmpty())

TENDRA_JSON_RECORD(DiffSpanDTO, "diffSpan",
                   json::Field("startA", &R::StartA),
                   json::Field("endA", &R::EndA),
                   json::Field("startB", &R::StartB),
                   json::Field("endB", &R::EndB),
                   json::Field("displayStartA", &R::DisplayStartA),
                   json::Field("displayEndA", &R::DisplayEndA),
                   json::Field("displayStartB", &R::DisplayStartB),
                   json::Field("displayEndB", &R::DisplayEndB))

TENDRA_JSON_RECORD(EvidenceRuneSpanDTO, "evidenceRuneSpan",
                   json::Field("start", &R::Start),
                   json::Field("end", &R::End))

TENDRA_JSON_RECORD(MatchMarkDTO, "matchMark", json::Field("mode", &R::Mode))

TENDRA_JSON_RECORD(PaintRunDTO, "paintRun",
                   json::Field("start", &R::Start),
                   json::Field("end", &R::End),
                   json::Field("kind", &R::Kind))

TENDRA_JSON_RECORD(PaintIRDTO, "paintIr",
                   json::Field("v", &R::V),
                   json::Field("runsA", &R::RunsA).OmitEmpty(),
                   json::Field("runsB", &R::RunsB).OmitEmpty())

TENDRA_JSON_RECORD(EvidencePagesDTO, "evidencePages",
                   json::Field("a", &R::A).OmitEmpty(),
                   json::Field("b", &R::B).OmitEmpty())

TENDRA_JSON_RECORD(EvidenceSpanRefDTO, "evidenceSpanRef",
                   json::Field("aLocalStart", &R::ALocalStart).OmitEmpty(),
                   json::Field("aLocalEnd", &R::ALocalEnd).OmitEmpty(),
                   json::Field("bLocalStart", &R::BLocalStart).OmitEmpty(),
                   json::Field("bLocalEnd", &R::BLocalEnd).OmitEmpty())

TENDRA_JSON_RECORD(MatchEvidenceDTO, "matchEvidence",
                   json::Field("reasonCodes", &R::ReasonCodes),
                   json::Field("lexiconHits", &R::LexiconHits).OmitEmpty(),
                   json::Field("featureCodes", &R::FeatureCodes).OmitEmpty(),
                   json::Field("anchor", &R::Anchor).OmitEmpty(),
                   json::Field("coverage", &R::Coverage).OmitEmpty(),
                   json::Field("segA", &R::SegA).OmitEmpty(),
                   json::Field("segB", &R::SegB).OmitEmpty(),
                   json::Field("spans", &R::Spans).OmitEmpty(),
                   json::Field("pages", &R::Pages).OmitEmpty())

// PaintCoverage, DiffStructJSON and SentenceBlocksJSON stay in the process.
TENDRA_JSON_RECORD(MatchAnchorDTO, "matchAnchor",
                   json::Field("id", &R::ID),
                   json::Field("segAIndex", &R::SegAIndex),
                   json::Field("segBIndex", &R::SegBIndex),
                   json::Field("segANormId", &R::SegANormID).OmitEmpty(),
                   json::Field("segBNormId", &R::SegBNormID).OmitEmpty(),
                   json::Field("score", &R::Score),
                   json::Field("highlightLevel", &R::HighlightLevel),
                   json::Field("textA", &R::TextA),
                   json::Field("textB", &R::TextB),
                   json::Field("textARaw", &R::TextARaw).OmitEmpty(),
                   json::Field("textBRaw", &R::TextBRaw).OmitEmpty(),
                   json::Field("textAPreview", &R::TextAPreview),
                   json::Field("textBPreview", &R::TextBPreview),
                   json::Field("excludedByTender", &R::ExcludedByTender).OmitEmpty(),
                   json::Field("entityKinds", &R::EntityKinds).OmitEmpty(),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("pageLabelA", &R::PageLabelA).OmitEmpty(),
                   json::Field("pageLabelB", &R::PageLabelB).OmitEmpty(),
                   json::Field("parseBlockIdA", &R::ParseBlockIDA).OmitEmpty(),
                   json::Field("parseBlockIdB", &R::ParseBlockIDB).OmitEmpty(),
                   json::Field("matchTier", &R::MatchTier).OmitEmpty(),
                   json::Field("overlapRunes", &R::OverlapRunes).OmitEmpty(),
                   json::Field("overlapPreview", &R::OverlapPreview).OmitEmpty(),
                   json::Field("sectionId", &R::SectionID).OmitEmpty(),
                   json::Field("sectionTitle", &R::SectionTitle).OmitEmpty(),
                   json::Field("clusterId", &R::ClusterID).OmitEmpty(),
                   json::Field("clusterSize", &R::ClusterSize).OmitEmpty(),
                   json::Field("sentenceHits", &R::SentenceHits).OmitEmpty(),
                   json::Field("spanA", &R::SpanA).OmitEmpty(),
                   json::Field("spanB", &R::SpanB).OmitEmpty(),
                   json::Field("extraSpansA", &R::ExtraSpansA).OmitEmpty(),
                   json::Field("extraSpansB", &R::ExtraSpansB).OmitEmpty(),
                   json::Field("nearExactMode", &R::NearExactMode).OmitEmpty(),
                   json::Field("mark", &R::Mark).OmitEmpty(),
                   json::Field("paintIr", &R::PaintIr).OmitEmpty(),
                   json::Field("evidenceTier", &R::EvidenceTier).OmitEmpty(),
                   json::Field("evidence", &R::Evidence).OmitEmpty(),
                   json::Field("evidenceScale", &R::EvidenceScale).OmitEmpty(),
                   json::Field("tier", &R::Tier).OmitEmpty(),
                   json::Field("scale", &R::Scale).OmitEmpty(),
                   json::Field("source", &R::Source).OmitEmpty(),
                   json::Field("isTableRowMatch", &R::IsTableRowMatch).OmitEmpty(),
                   json::Field("tableRowA", &R::TableRowA).OmitEmpty(),
                   json::Field("tableRowB", &R::TableRowB).OmitEmpty(),
                   json::Field("blockKind", &R::BlockKind).OmitEmpty(),
                   json::Field("bodyRange", &R::BodyRange).OmitEmpty(),
                   json::Field("sentenceSpansA", &R::SentenceSpansA).OmitEmpty(),
                   json::Field("sentenceSpansB", &R::SentenceSpansB).OmitEmpty(),
                   json::Field("equalTextA", &R::EqualTextA).OmitEmpty(),
                   json::Field("equalTextB", &R::EqualTextB).OmitEmpty(),
                   json::Field("equalSpansA", &R::EqualSpansA).OmitEmpty(),
                   json::Field("equalSpansB", &R::EqualSpansB).OmitEmpty(),
                   json::Field("equalDisplaySpansA", &R::EqualDisplaySpansA).OmitEmpty(),
                   json::Field("equalDisplaySpansB", &R::EqualDisplaySpansB).OmitEmpty(),
                   json::Field("diffStruct", &R::DiffStruct))

}  // namespace tendra::app
