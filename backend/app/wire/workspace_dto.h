// The wire records of the pair workspace's display matches: one MatchAnchorDTO
// per match the reading panes paint, with its spans, table-row keys, sentence
// hits, difference spans, paint mark and paint instructions, and the JSON
// writers that give each record its fixed key order and omit rules.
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

#include "backend/base/json.h"

namespace tendra::app {

using LocalRune = int;
using DisplayRune = int;
using CleanByte = int;
using CleanRune = int;
using GlobalRune = int;

// One position of a match side.
struct MatchSpanDTO {
  int SegIndex = 0;  // Index of the paragraph holding the span; 0 also means "the match side's own"
  std::string ParseBlockID;
  LocalRune LocalStart = 0;
  LocalRune LocalEnd = 0;
  CleanByte CleanStart = 0;
  CleanByte CleanEnd = 0;
  GlobalRune GlobalStart = 0;
  GlobalRune GlobalEnd = 0;
  bool operator==(const MatchSpanDTO&) const = default;
};

// The table position of one side of a match.
struct TableRowKeyDTO {
  int Table = 0;
  int Row = 0;
  int Cells = 0;              // distinct columns of the side's paragraphs in that row
  std::vector<int> HitCols;   // ascending
  std::vector<int> RowSpans;  // row numbers the logical row covers
  bool operator==(const TableRowKeyDTO&) const = default;
};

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

// One display match of the pair workspace.
struct MatchAnchorDTO {
  std::string ID;  // the segment id; a sentence row adds "#sent" and its block index
  int SegAIndex = 0;
  int SegBIndex = 0;
  std::string SegANormID;
  std::string SegBNormID;
  double Score = 0;
  double PaintCoverage = 0;  // not written
  std::string HighlightLevel;
  std::string TextA;  // display texts: the stored texts with markup stripped
  std::string TextB;
  std::string TextARaw;
  std::string TextBRaw;
  std::string TextAPreview;
  std::string TextBPreview;
  bool ExcludedByTender = false;
  std::vector<std::string> EntityKinds;
  int PageA = 0;
  int PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  std::string ParseBlockIDA;
  std::string ParseBlockIDB;
  std::string MatchTier;
  int OverlapRunes = 0;
  std::string OverlapPreview;
  std::string SectionID;
  std::string SectionTitle;
  std::string ClusterID;
  int ClusterSize = 0;
  std::vector<SentenceHitDTO> SentenceHits;
  std::optional<MatchSpanDTO> SpanA;
  std::optional<MatchSpanDTO> SpanB;
  std::vector<MatchSpanDTO> ExtraSpansA;
  std::vector<MatchSpanDTO> ExtraSpansB;
  std::string NearExactMode;  // only while the projection runs
  std::optional<MatchMarkDTO> Mark;
  std::optional<PaintIRDTO> PaintIr;
  std::string EvidenceTier;
  std::optional<MatchEvidenceDTO> Evidence;
  std::string EvidenceScale;
  std::string Tier;
  std::string Scale;
  std::string Source;
  bool IsTableRowMatch = false;
  std::optional<TableRowKeyDTO> TableRowA;
  std::optional<TableRowKeyDTO> TableRowB;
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
  std::string DiffStructJSON;                          // not written
  std::string SentenceBlocksJSON;                      // not written
  bool operator==(const MatchAnchorDTO&) const = default;
};

Json ToJson(const MatchSpanDTO& s);
Json ToJson(const TableRowKeyDTO& k);
Json ToJson(const SentenceHitDTO& h);
Json ToJson(const DiffSpanDTO& d);
Json ToJson(const EvidenceRuneSpanDTO& s);
Json ToJson(const MatchMarkDTO& m);
Json ToJson(const PaintRunDTO& r);
Json ToJson(const PaintIRDTO& ir);
Json ToJson(const EvidencePagesDTO& p);
Json ToJson(const EvidenceSpanRefDTO& s);
Json ToJson(const MatchEvidenceDTO& e);
Json ToJson(const MatchAnchorDTO& m);
// A JSON list of the matches, [] when empty.
Json ToJson(const std::vector<MatchAnchorDTO>& matches);

}  // namespace tendra::app
