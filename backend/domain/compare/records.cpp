/*
 * Turns engine matches into stored segment records and works out which stretch of text to mark on
 * each side. A match goes through segmentRecordFromMatch, which copies scores, texts and evidence,
 * and then through enrichSegmentRecordSpans, which looks up both paragraphs by index and fills ids
 * and spans. The spans come from the overlap of the two texts; when that leaves a side without
 * clean bytes, computeSideCleanSpan searches again, last by containment of the cleaned texts.
 * Local spans have to be set before joinedCleanSpan runs, because it converts them into bytes
 * across several paragraphs. The diagnostics calls write log events and do not change a span.
 */
#include "backend/domain/compare/records.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"
#include "backend/domain/anchor/anchor.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/line_merge.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::compare {

namespace {

// Paragraphs up to this many runes are logged as wide from half coverage on, longer ones from 0.7.
constexpr int kShortParagraphRunes = 40;
constexpr const char* kCleanLayer = "compare.computeSideCleanSpan";

// Byte offsets are added up in 64 bits and saturate here, so a sum beyond the int range does not
// wrap into a negative offset.
int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The test is strict, so the default (0, 0) reads as having no span.
bool HasCleanSpanA(const SegmentRecord& r) { return r.CleanStartA < r.CleanEndA; }
bool HasCleanSpanB(const SegmentRecord& r) { return r.CleanStartB < r.CleanEndB; }

// The first paragraph with the index wins. The pointer refers into ps itself: joinedCleanSpan
// subtracts ps.data() from it, so it must stay paired with the same, unchanged vector.
const normalize::Paragraph* FindByIndex(const std::vector<normalize::Paragraph>& ps, int index) {
  for (const auto& p : ps) {
    if (p.Index == index) return &p;
  }
  return nullptr;
}

int RuneCountInt(std::string_view s) { return static_cast<int>(utf8::RuneCount(s)); }

// A match of neighbouring PDF pieces carries their texts joined as a line join
// joins them, longer than the paragraph that names it; its rune span runs on
// into the following paragraphs, so each end is placed in the piece that holds
// it. Nothing when the text is no such join of first and its followers.
std::optional<ByteSpan> joinedCleanSpan(const std::vector<normalize::Paragraph>& ps, const normalize::Paragraph* first,
                                        std::string_view text, int runeStart, int runeEnd) {
  // A text no longer than its first paragraph is not a join, and the spans found within that one
  // paragraph stand.
  if (runeEnd <= runeStart || text.size() <= first->Text.size() || !text.starts_with(first->Text)) return std::nullopt;
  auto at = static_cast<size_t>(first - ps.data());
  std::string joined;
  std::optional<int64_t> start, end;
  // Pieces are added until the join is at least as long as the text. One that overshoots or
  // differs is rejected by the comparison after the loop.
  for (size_t k = at; k < ps.size() && joined.size() < text.size(); ++k) {
    const normalize::Paragraph& p = ps[k];
    // Followers must carry consecutive indexes: from a first Index of 3, the next pieces have to
    // be 4, 5 and so on. A gap means the next vector element is not the neighbouring piece.
    if (p.Index != first->Index + static_cast<int>(k - at)) return std::nullopt;
    normalize::appendJoinedPiece(joined, p.Text);
    const int pieceEnd = RuneCountInt(joined);
    // Counting back from the end leaves a blank added by the join outside the piece. With pieces
    // of 23 and 24 runes and one blank, the join has 48 runes, so the second piece starts at 24
    // and the blank is rune 23.
    const int pieceStart = pieceEnd - RuneCountInt(p.Text);
    // A rune offset on the blank the join put before a piece opens that piece.
    if (!start && runeStart < pieceEnd) {
      start = p.Start + anchor::runeOffsetToByte(p.Text, std::max(runeStart - pieceStart, 0));
    }
    // The end is exclusive, so an end equal to pieceEnd still belongs to this piece; with a strict
    // comparison it would slip to the start of the next one, past the gap between the paragraphs.
    if (!end && runeEnd <= pieceEnd) {
      end = p.Start + anchor::runeOffsetToByte(p.Text, std::max(runeEnd - pieceStart, 0));
    }
  }
  if (joined != text || !start || !end || *end <= *start) return std::nullopt;
  return ByteSpan{ClampToInt(*start), ClampToInt(*end)};
}

// Returns before building anything when the log is off, so the rune count and previews cost
// nothing in normal runs.
void EmitSkipWhole(const normalize::Paragraph& p, std::string_view own, std::string_view peer) {
  if (!handtestdiag::Enabled()) return;
  Json f = Json::object();
  f["layer"] = kCleanLayer;
  f["paraIndex"] = p.Index;
  f["blockID"] = p.BlockID;
  f["pathKey"] = p.PathKey;
  f["pdf"] = isPDFParagraphForClean(p);
  f["paraStart"] = p.Start;
  f["paraEnd"] = p.End;
  f["paraRunes"] = RuneCountInt(p.Text);
  f["listish"] = handtestdiag::LooksListish(p.Text);
  f["preview"] = handtestdiag::Preview(p.Text, 48);
  f["ownPrev"] = handtestdiag::Preview(own, 32);
  f["peerPrev"] = handtestdiag::Preview(peer, 32);
  handtestdiag::Emit("span.clean.skip_whole", f);
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

SegmentRecord segmentRecordFromMatch(std::string_view pairId, bool excluded, std::string_view kind,
                                     const similarity::SegmentMatch& m) {
  SegmentRecord r;
  // The kind is settled first because the score below depends on it.
  r.MatchKind = kind.empty() ? std::string(kKindConfirmed) : std::string(kind);
  r.ID = NewUuid();
  r.PairID = std::string(pairId);
  r.SegAIndex = m.SegAIndex;
  r.SegBIndex = m.SegBIndex;
  // A fingerprint match with WinnowScore 0.42 and Score 0.1 gets Score 0.42 and EvidenceScore 0.1;
  // with WinnowScore 0 both are 0.1.
  r.Score = (r.MatchKind == kKindFingerprint && m.WinnowScore > 0) ? m.WinnowScore : m.Score;
  r.EvidenceScore = m.Score;
  r.TextA = parse::StripLegacyMarkup(m.TextA);
  r.TextB = parse::StripLegacyMarkup(m.TextB);
  r.ExcludedByTender = excluded;
  r.EvidenceTier = std::string(text::TrimSpace(m.EvidenceTier));
  r.EvidenceScale = std::string(text::TrimSpace(m.EvidenceScale));
  const similarity::AnchorEvidence* ev = m.AnchorEvidence.get();
  if (ev != nullptr) {
    r.MaxAnchor = ev->MaxAnchor;
    r.Coverage = ev->Coverage;
    if (auto reason = text::TrimSpace(ev->Reason); !reason.empty()) r.TierReason = std::string(reason);
    // The match's own tier takes precedence; the evidence's tier only fills a blank one.
    if (r.EvidenceTier.empty()) r.EvidenceTier = std::string(text::TrimSpace(ev->Tier));
  }
  // Reason codes are a fallback for when the anchor evidence gave no reason. The first code that
  // is not blank after trimming is used, so "  ", " exact:30 " yields "exact:30".
  if (r.TierReason.empty() && m.Evidence) {
    for (const auto& code : m.Evidence->ReasonCodes) {
      if (auto c = text::TrimSpace(code); !c.empty()) {
        r.TierReason = std::string(c);
        break;
      }
    }
  }
  // Without anchor evidence both strings stay empty, which keeps "no evidence" distinct from
  // evidence with an empty list.
  if (ev != nullptr) {
    r.DiffStructJSON = similarity::MarshalDiffStructJSON(ev->DiffStruct());
    r.SentenceBlocksJSON = similarity::MarshalSentenceBlocksJSON(ev);
  }
  return r;
}

// Sets local spans over the whole text and leaves the clean spans alone. An empty text keeps its
// earlier local span, and an empty paragraph id does not overwrite one already in the record.
void enrichTableRowRecordSpans(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b) {
  if (r == nullptr) return;
  if (!r->TextA.empty()) {
    r->LocalStartA = 0;
    r->LocalEndA = RuneCountInt(r->TextA);
  }
  if (!r->TextB.empty()) {
    r->LocalStartB = 0;
    r->LocalEndB = RuneCountInt(r->TextB);
  }
  if (!a.NormalizedID.empty()) r->SegANormID = a.NormalizedID;
  if (!b.NormalizedID.empty()) r->SegBNormID = b.NormalizedID;
}

void enrichSegmentRecordSpans(SegmentRecord* r, const normalize::NormalizedDocument* a,
                              const normalize::NormalizedDocument* b) {
  if (r == nullptr || a == nullptr || b == nullptr) return;
  const normalize::Paragraph* pa = FindByIndex(a->Paragraphs, r->SegAIndex);
  const normalize::Paragraph* pb = FindByIndex(b->Paragraphs, r->SegBIndex);
  // Both paragraphs are required before anything is written, so a record never ends up with just
  // one side enriched.
  if (pa == nullptr || pb == nullptr) return;
  // Table rows are marked whole, so they leave before the overlap search.
  if (r->MatchKind == kKindTableRow) {
    enrichTableRowRecordSpans(r, *pa, *pb);
    return;
  }
  RecordMatchDisplaySpans(r, *pa, *pb);
  // The span computed above counts on from the start of the named paragraph and knows nothing of
  // the gaps between paragraphs. For joined pieces it is replaced by one whose ends are each
  // placed in their own paragraph.
  if (auto c = joinedCleanSpan(a->Paragraphs, pa, r->TextA, r->LocalStartA, r->LocalEndA)) {
    r->CleanStartA = c->Start;
    r->CleanEndA = c->End;
  }
  if (auto c = joinedCleanSpan(b->Paragraphs, pb, r->TextB, r->LocalStartB, r->LocalEndB)) {
    r->CleanStartB = c->Start;
    r->CleanEndB = c->End;
  }
  if (!pa->NormalizedID.empty()) r->SegANormID = pa->NormalizedID;
  if (!pb->NormalizedID.empty()) r->SegBNormID = pb->NormalizedID;
}

std::vector<SegmentRecord> pairSegmentRecords(std::string_view pairId,
                                              const std::vector<similarity::SegmentMatch>& kept,
                                              const std::vector<similarity::SegmentMatch>& excluded,
                                              const std::vector<similarity::SegmentMatch>& hints,
                                              const normalize::NormalizedDocument* a,
                                              const normalize::NormalizedDocument* b) {
  std::vector<SegmentRecord> out;
  out.reserve(kept.size() + excluded.size() + hints.size());
  auto add = [&](const similarity::SegmentMatch& m, bool isExcluded, std::string_view kind) {
    out.push_back(segmentRecordFromMatch(pairId, isExcluded, kind, m));
    enrichSegmentRecordSpans(&out.back(), a, b);
  };
  for (const auto& m : kept) add(m, false, m.IsTableRowMatch ? kKindTableRow : kKindConfirmed);
  // The table-row flag is not looked at here, so an excluded row is stored as confirmed and gets
  // overlap spans instead of whole-text ones.
  for (const auto& m : excluded) add(m, true, kKindConfirmed);
  for (const auto& m : hints) add(m, false, kKindFingerprint);
  return out;
}

// ---- spans ------------------------------------------------------------------------------

bool isPDFParagraphForClean(const normalize::Paragraph& p) { return anchor::isPDFParagraph(p); }

// For a paragraph starting at byte 100 with three 3-byte runes and then "ab", runes 1 to 3 become
// bytes 103 to 109.
ByteSpan cleanBytesForRuneSpan(std::string_view text, int runeStart, int runeEnd, const normalize::Paragraph& p) {
  if (runeEnd <= runeStart) return {};
  const int64_t start = int64_t{p.Start} + anchor::runeOffsetToByte(text, runeStart);
  const int64_t end = int64_t{p.Start} + anchor::runeOffsetToByte(text, runeEnd);
  return {ClampToInt(start), ClampToInt(end)};
}

void diagPDFCleanWide(int cleanStart, int cleanEnd, std::string_view via, const normalize::Paragraph& p) {
  if (!isPDFParagraphForClean(p) || !handtestdiag::Enabled()) return;
  const int64_t paraBytes = int64_t{p.End} - p.Start;
  const int64_t spanBytes = int64_t{cleanEnd} - cleanStart;
  // Keeps the division below away from zero and drops inverted spans.
  if (paraBytes <= 0 || spanBytes <= 0) return;
  const double coverage = static_cast<double>(spanBytes) / static_cast<double>(paraBytes);
  const int paraRunes = RuneCountInt(p.Text);
  const bool shortish = paraRunes >= 1 && paraRunes <= kShortParagraphRunes;
  // A span of 54 bytes in a 90-byte paragraph covers 0.6: logged when the paragraph has 30 runes,
  // not logged when it has 41.
  if (!(coverage >= 0.7 || (paraRunes <= kShortParagraphRunes && coverage >= 0.5))) return;
  Json f = Json::object();
  f["layer"] = kCleanLayer;
  f["via"] = via;
  f["paraIndex"] = p.Index;
  f["blockID"] = p.BlockID;
  f["paraBytes"] = paraBytes;
  f["spanBytes"] = spanBytes;
  f["coverage"] = coverage;
  f["paraRunes"] = paraRunes;
  f["listish"] = handtestdiag::LooksListish(p.Text);
  f["shortish"] = shortish;
  f["preview"] = handtestdiag::Preview(p.Text, 48);
  handtestdiag::Emit("pdf.hl.clean.wide", f);
}

// Tries two ways of locating the shared text in p, the overlap preview first and containment
// second. A preview that cannot be placed in p falls through to the second way rather than ending
// the search.
ByteSpan computeSideCleanSpan(std::string_view own, std::string_view peer, const normalize::Paragraph& p) {
  if (p.Text.empty() && own.empty()) return {};
  const similarity::OverlapResult ov = similarity::ExtractMatchOverlap(own, peer);
  if (!ov.Preview.empty()) {
    const anchor::LocalSpan s = anchor::SpanForOverlap(ov.Preview, p);
    if (s.CleanStart < s.CleanEnd) {
      diagPDFCleanWide(s.CleanStart, s.CleanEnd, "overlap_preview", p);
      return {s.CleanStart, s.CleanEnd};
    }
  }
  const std::string ownClean = normalize::CleanPlainTextForCompareWithMap(own).text;
  const std::string peerClean = normalize::CleanPlainTextForCompareWithMap(peer).text;
  if (!ownClean.empty() && (ownClean == peerClean || ownClean.find(peerClean) != std::string::npos ||
                            peerClean.find(ownClean) != std::string::npos)) {
    // When one form contains the other, the shorter is the shared part, so that is what gets
    // located. With equal lengths own is used.
    const bool ownShorter = utf8::RuneCount(ownClean) <= utf8::RuneCount(peerClean);
    const anchor::LocalSpan s = anchor::SpanForOverlap(ownShorter ? ownClean : peerClean, p);
    if (s.CleanStart < s.CleanEnd) {
      diagPDFCleanWide(s.CleanStart, s.CleanEnd, "clean_contains", p);
      return {s.CleanStart, s.CleanEnd};
    }
  }
  // Marking the whole paragraph would paint text that did not match.
  if (p.Start < p.End) EmitSkipWhole(p, own, peer);
  return {};
}

void EnrichSegmentCleanOffsets(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b) {
  if (r == nullptr) return;
  // The text belonging to the paragraph goes first, so the arguments swap for side B.
  const ByteSpan sa = computeSideCleanSpan(r->TextA, r->TextB, a);
  const ByteSpan sb = computeSideCleanSpan(r->TextB, r->TextA, b);
  r->CleanStartA = sa.Start;
  r->CleanEndA = sa.End;
  r->CleanStartB = sb.Start;
  r->CleanEndB = sb.End;
}

// The passage to mark: the display overlap, or, when its preview was cut short
// for showing, the whole shared passage it begins, so that a long copy is marked
// to its end and not only over the preview's length.
namespace {
std::string displayPassage(std::string_view textA, std::string_view textB, const similarity::OverlapResult& ov) {
  // Both conditions are needed, since a text may itself end in an ellipsis without having been
  // cut.
  if (ov.Runes <= similarity::kOverlapPreviewRunes || !ov.Preview.ends_with("\u2026")) return ov.Preview;
  const std::u32string full = similarity::longestCommonSubstring(utf8::ToRunes(textA), utf8::ToRunes(textB));
  // A different length means the substring found is not the passage the overlap reported, so the
  // preview is kept.
  if (static_cast<int>(full.size()) != ov.Runes) return ov.Preview;
  return std::string(text::TrimSpace(utf8::FromRunes(full)));
}
}  // namespace

void RecordMatchDisplaySpans(SegmentRecord* r, const normalize::Paragraph& a, const normalize::Paragraph& b) {
  if (r == nullptr) return;
  const std::string textA = parse::StripLegacyMarkup(r->TextA);
  const std::string textB = parse::StripLegacyMarkup(r->TextB);
  const similarity::OverlapResult ov = similarity::ExtractDisplayMatchOverlap(textA, textB);
  if (!ov.Preview.empty()) {
    const std::string passage = displayPassage(textA, textB, ov);
    // Each side is searched separately, and a side where the passage is not found keeps the spans
    // it had.
    if (auto hit = anchor::FindOverlapInParagraph(textA, passage)) {
      r->LocalStartA = hit->Start;
      r->LocalEndA = hit->End;
      const ByteSpan c = cleanBytesForRuneSpan(textA, hit->Start, hit->End, a);
      r->CleanStartA = c.Start;
      r->CleanEndA = c.End;
    }
    if (auto hit = anchor::FindOverlapInParagraph(textB, passage)) {
      r->LocalStartB = hit->Start;
      r->LocalEndB = hit->End;
      const ByteSpan c = cleanBytesForRuneSpan(textB, hit->Start, hit->End, b);
      r->CleanStartB = c.Start;
      r->CleanEndB = c.End;
    }
  }
  // One missing side is enough to recompute both clean spans; local spans found above remain.
  if (!HasCleanSpanA(*r) || !HasCleanSpanB(*r)) EnrichSegmentCleanOffsets(r, a, b);
}

void BackfillSegmentDisplaySpans(std::vector<SegmentRecord>& records, const std::vector<normalize::Paragraph>& a,
                                 const std::vector<normalize::Paragraph>& b) {
  for (auto& r : records) {
    if (HasCleanSpanA(r) && HasCleanSpanB(r)) continue;
    const normalize::Paragraph* pa = FindByIndex(a, r.SegAIndex);
    const normalize::Paragraph* pb = FindByIndex(b, r.SegBIndex);
    // A record lacking either paragraph is left as it was. Paragraph ids are not filled on this
    // path.
    if (pa != nullptr && pb != nullptr) RecordMatchDisplaySpans(&r, *pa, *pb);
  }
}

std::vector<SegmentRecord> OrderedMatchAnchors(const std::vector<SegmentRecord>& records) {
  std::vector<SegmentRecord> out = records;
  // The sort is stable, so records equal in both indexes and score keep their input order.
  // (2,5,0.7), (2,5,0.9), (1,9,0.5) come out as (1,9,0.5), (2,5,0.9), (2,5,0.7).
  std::stable_sort(out.begin(), out.end(), [](const SegmentRecord& x, const SegmentRecord& y) {
    if (x.SegAIndex != y.SegAIndex) return x.SegAIndex < y.SegAIndex;
    if (x.SegBIndex != y.SegBIndex) return x.SegBIndex < y.SegBIndex;
    return x.Score > y.Score;
  });
  return out;
}

}  // namespace tendra::compare
