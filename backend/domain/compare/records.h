// The stored result of a compare job: one PairRecord per compared document pair
// and a list of SegmentRecord per pair; the conversion of one engine match into
// a segment record; and how a record gets its paragraph ids and display spans
// from the two normalized documents.
//
// Frames: local spans count runes of the side's text after leftover markup is
// stripped; clean spans count bytes of the side's normalized document FullText
// (the paragraph's Start plus the byte offset inside its text). All spans are
// half-open; a span that cannot be found stays (0, 0).
//
// Plain values and pure functions (a record is changed by one caller at a time).
// While the highlight diagnostics log is on, span filling appends events to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::compare {

inline constexpr std::string_view kKindConfirmed = "confirmed";
inline constexpr std::string_view kKindTableRow = "table_row";
inline constexpr std::string_view kKindFingerprint = "fingerprint";
inline constexpr std::string_view kKindEntityReview = "entity_review";

struct PairRecord {
  std::string ID;
  std::string JobID;
  std::string DocAID;  // the byte-wise smaller id
  std::string DocBID;
  double OverallScore = 0;
  int SimHashDistance = 0;
  double MinHashJaccard = 0;
  double EvidenceScore = 0;
  double MetadataRisk = 0;
  double FormatScore = 0;
  std::string Flag;               // "high", "medium", "low" or "none"
  std::string MetadataFlagsJSON;  // JSON list of flag codes, "null" when none
  int ExcludedSegmentCount = 0;   // segments moved aside as tender text
  std::string ImageCompareJSON;
  std::string SegmentsAlgoVersion;  // stored as kSegmentsAlgoVersion when empty
  bool operator==(const PairRecord&) const = default;
};

struct SegmentRecord {
  std::string ID;
  std::string PairID;
  int SegAIndex = 0;  // paragraph Index on each side
  int SegBIndex = 0;
  std::string SegANormID;  // "" when the paragraph was not found
  std::string SegBNormID;
  double Score = 0;
  double EvidenceScore = 0;
  std::string TextA;  // legacy markup stripped
  std::string TextB;
  bool ExcludedByTender = false;
  std::string MatchKind;  // one of the kinds above; empty counts as "confirmed"
  int CleanStartA = 0;    // bytes of A's FullText
  int CleanEndA = 0;
  int CleanStartB = 0;
  int CleanEndB = 0;
  int LocalStartA = 0;  // runes of TextA
  int LocalEndA = 0;
  int LocalStartB = 0;
  int LocalEndB = 0;
  std::string EvidenceTier;  // "red", "orange", "blue" or ""
  std::string TierReason;
  int MaxAnchor = 0;
  double Coverage = 0;
  std::string EvidenceScale;       // "chapter", "paragraph" or "sentence"
  std::string DiffStructJSON;      // "" without anchor evidence
  std::string SentenceBlocksJSON;  // "" without anchor evidence
  bool operator==(const SegmentRecord&) const = default;
};

// A record with a new id and no paragraph ids or spans. An empty kind means
// "confirmed"; a "fingerprint" record scores by its winnowing score when that is
// positive. Tier, reason, anchor figures and both stored JSON forms come from
// the match and its anchor evidence.
SegmentRecord segmentRecordFromMatch(std::string_view pairId, bool excluded, std::string_view kind,
                                     const similarity::SegmentMatch& m);

// Fills paragraph ids and spans from the first paragraph of each document whose
// Index matches; a record whose paragraph is missing on either side (or a null
// argument) stays unchanged. Table-row records get whole-text local spans.
void enrichSegmentRecordSpans(SegmentRecord* r, const normalize::NormalizedDocument* a,
                              const normalize::NormalizedDocument* b);
void enrichTableRowRecordSpans(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b);

// The stored records of one pair, in stored order: the kept matches ("table_row"
// for a table-row match, else "confirmed"), the tender-excluded matches
// ("confirmed", excluded), then the fingerprint hints ("fingerprint"); each
// given its paragraph ids and spans from the two documents (A holds the pair's
// A side). Uncapped: the caller caps them.
std::vector<SegmentRecord> pairSegmentRecords(std::string_view pairId,
                                              const std::vector<similarity::SegmentMatch>& kept,
                                              const std::vector<similarity::SegmentMatch>& excluded,
                                              const std::vector<similarity::SegmentMatch>& hints,
                                              const normalize::NormalizedDocument* a,
                                              const normalize::NormalizedDocument* b);

// ---- display spans and clean offsets ----------------------------------------------------

// Local and clean spans of each side where the display overlap of the two texts
// is found; then, when either side still lacks a clean span, both clean spans
// recomputed by EnrichSegmentCleanOffsets. A null record does nothing.
void RecordMatchDisplaySpans(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b);
// Both clean spans recomputed (overwritten) from the overlap of the two texts,
// else from containment of their compare forms, else (0, 0).
void EnrichSegmentCleanOffsets(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b);
// Spans for every record that lacks a clean span on either side and whose two
// paragraphs exist; nothing when every record has both.
void BackfillSegmentDisplaySpans(std::vector<SegmentRecord>& records, const std::vector<normalize::Paragraph>& a,
                                 const std::vector<normalize::Paragraph>& b);
// A copy sorted by SegAIndex, then SegBIndex ascending, then Score descending.
std::vector<SegmentRecord> OrderedMatchAnchors(const std::vector<SegmentRecord>& records);

struct ByteSpan {
  int Start = 0;
  int End = 0;
  bool operator==(const ByteSpan&) const = default;
};
// The bytes of the rune span [runeStart, runeEnd) of text, shifted by p.Start;
// (0, 0) when the end is not above the start.
ByteSpan cleanBytesForRuneSpan(std::string_view text, int runeStart, int runeEnd, const normalize::Paragraph& p);
ByteSpan computeSideCleanSpan(std::string_view own, std::string_view peer, const normalize::Paragraph& p);
void diagPDFCleanWide(int cleanStart, int cleanEnd, std::string_view via, const normalize::Paragraph& p);
bool isPDFParagraphForClean(const normalize::Paragraph& p);

}  // namespace tendra::compare
