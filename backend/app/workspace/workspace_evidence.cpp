/*
 * Turns matches into evidence rows and fills in what the panes show about them.
 * projectSentenceTierRows splits a match into one row per sentence block and writes the block's
 * number into the row id. attachEvidenceClasses later reads that number back to classify the same
 * block, so the id suffix and the order of SentenceBlocksJSON must stay in step. Spans are
 * computed on the cleaned text and then mapped to the displayed text. assignMatchBlocks numbers
 * runs of neighbouring matches and depends on the order of the list.
 */
#include "backend/app/workspace/workspace_evidence.h"

#include <limits>
#include <map>

#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/paint_mark.h"
#include "backend/domain/similarity/sentence_blocks.h"

namespace tendra::app {

namespace {

struct ParagraphClass {
  std::string BlockType;
  bool TocHint = false;
};

// An index without a paragraph gives an empty block type and no table-of-contents hint.
ParagraphClass paragraphClassSide(const std::vector<normalize::Paragraph>& paragraphs, int index) {
  const normalize::Paragraph* p = paragraphByIndex(paragraphs, index);
  if (p == nullptr) return {};
  return {p->BlockType, p->TocHint};
}

std::vector<EvidenceRuneSpanDTO> spansToDTO(const std::vector<similarity::EvidenceRuneSpan>& spans) {
  std::vector<EvidenceRuneSpanDTO> out;
  out.reserve(spans.size());
  for (const auto& s : spans) out.push_back({s.Start, s.End});
  return out;
}

// The display pair of one side of a clean span, -1/-1 when it does not map.
std::pair<DisplayRune, DisplayRune> displayPair(const normalize::CompareForm& form, CleanRune start, CleanRune end) {
  // An empty side is normal for a pure insertion or deletion, and it has no display range.
  if (start >= end) return {-1, -1};
  const auto r = normalize::MapCleanRangeToDisplay(form, start, end);
  if (!r.ok) return {-1, -1};
  return {r.start, r.end};
}

}  // namespace

// Compares by prefix, so "fingerprint:" finds any code of that family. Missing evidence or a
// missing code list counts as no.
bool containsReasonCodeDTO(const std::optional<MatchEvidenceDTO>& evidence, std::string_view prefix) {
  if (!evidence || !evidence->ReasonCodes) return false;
  for (const auto& code : *evidence->ReasonCodes)
    if (code.starts_with(prefix)) return true;
  return false;
}

// Returns one entry per input span, in the same order. A side that does not map keeps its clean
// range and gets -1/-1 for display.
std::vector<DiffSpanDTO> mapClassifiedDiffs(std::string_view textA, std::string_view textB,
                                            const std::vector<similarity::DiffSpan>& cleanSpans) {
  std::vector<DiffSpanDTO> out;
  if (cleanSpans.empty()) return out;
  const auto formA = normalize::CleanPlainTextForCompareWithMap(textA);
  const auto formB = normalize::CleanPlainTextForCompareWithMap(textB);
  out.reserve(cleanSpans.size());
  for (const auto& s : cleanSpans) {
    DiffSpanDTO d{s.StartA, s.EndA, s.StartB, s.EndB};
    std::tie(d.DisplayStartA, d.DisplayEndA) = displayPair(formA, s.StartA, s.EndA);
    std::tie(d.DisplayStartB, d.DisplayEndB) = displayPair(formB, s.StartB, s.EndB);
    out.push_back(d);
  }
  return out;
}

// Unlike mapClassifiedDiffs, this drops spans that are invalid or do not map. The result can be
// shorter than the input, so the two lists must not be paired by position.
std::vector<EvidenceRuneSpanDTO> mapEqualSpansToDisplay(std::string_view displayText,
                                                        const std::vector<EvidenceRuneSpanDTO>& cleanSpans) {
  std::vector<EvidenceRuneSpanDTO> out;
  if (displayText.empty() || cleanSpans.empty()) return out;
  const auto form = normalize::CleanPlainTextForCompareWithMap(displayText);
  for (const auto& s : cleanSpans) {
    if (s.Start < 0 || s.Start >= s.End) continue;
    const auto r = normalize::MapCleanRangeToDisplay(form, s.Start, s.End);
    if (r.ok && r.start < r.end) out.push_back({r.start, r.end});
  }
  return out;
}

// Reads the number that projectSentenceTierRows appended. It searches from the end, so a marker
// earlier in the id does no harm. A missing, malformed or out-of-range number gives block 0.
int sentenceBlockIndex(std::string_view id) {
  const size_t at = id.rfind(kSentenceRowMarker);
  if (at == std::string_view::npos) return 0;
  const auto v = text::ParseInt(id.substr(at + kSentenceRowMarker.size()));
  if (!v || *v < 0 || *v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*v);
}

// Gives the chapter scale only when both paragraphs exist, both are headings and their levels are
// equal. attachEvidenceClasses uses the non-empty result as a yes.
std::string headingPairScale(const std::vector<normalize::Paragraph>& paragraphsA,
                             const std::vector<normalize::Paragraph>& paragraphsB, int aIndex, int bIndex) {
  const normalize::Paragraph* a = paragraphByIndex(paragraphsA, aIndex);
  const normalize::Paragraph* b = paragraphByIndex(paragraphsB, bIndex);
  if (a != nullptr && b != nullptr && a->IsHeading && b->IsHeading && a->HeadingLevel == b->HeadingLevel)
    return std::string(kScaleChapter);
  return "";
}

std::vector<MatchAnchorDTO> projectSentenceTierRows(int minOverlap, const MatchAnchorDTO& match) {
  // Tender text is no evidence, so it has no tiers to tell apart: it stays the
  // one segment the pair's stored set-aside count counts.
  if (match.ExcludedByTender || match.IsTableRowMatch || match.EvidenceScale == kScaleChapter ||
      containsReasonCodeDTO(match.Evidence, "fingerprint:"))
    return {match};
  MatchAnchorDTO base = match;
  std::vector<similarity::SentenceBlockFact> facts;
  // Stored blocks are used when they parse. Otherwise the pair is scored again on cleaned texts,
  // and the result is written to base, so that each row carries the list its number refers to.
  auto parsed = similarity::ParseSentenceBlocksJSON(base.SentenceBlocksJSON);
  if (parsed.valid) {
    facts = std::move(parsed.items);
  } else {
    const auto cleanA = normalize::CleanPlainTextForCompareWithMap(base.TextA).text;
    const auto cleanB = normalize::CleanPlainTextForCompareWithMap(base.TextB).text;
    const auto ev = similarity::ScorePairAnchorsForDiag(minOverlap, cleanA, cleanB, false, false);
    facts = similarity::FactsFromAnchorEvidence(ev.get());
    if (facts.empty()) {
      base.SentenceBlocksJSON = "[]";
      return {base};
    }
    base.SentenceBlocksJSON = similarity::MarshalSentenceBlocksJSON(ev.get());
  }
  // Reached with a valid but empty stored list: the match stays one row and is not scored again.
  if (facts.empty()) return {base};
  std::vector<MatchAnchorDTO> rows;
  rows.reserve(facts.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    const auto& fact = facts[i];
    MatchAnchorDTO row = base;
    // The suffix is the block's position: the third block of match "m" gets the marker and 2 after
    // "m". Each row still holds the full texts of the match.
    row.ID = base.ID + std::string(kSentenceRowMarker) + std::to_string(i);
    row.EvidenceTier = fact.Tier;
    row.EvidenceScale = std::string(kScaleSentence);
    row.HighlightLevel = similarity::SyncHighlightForEvidenceTier(base.HighlightLevel, fact.Tier);
    // The block's reason replaces the match's whole code list, while the other evidence fields are
    // kept. A block without a reason leaves the match's evidence as it was.
    if (!fact.Reason.empty()) {
      MatchEvidenceDTO ev = base.Evidence.value_or(MatchEvidenceDTO{});
      ev.ReasonCodes = std::vector<std::string>{fact.Reason};
      row.Evidence = std::move(ev);
    }
    // The row covers a single block, so the diff stored for the whole match is not carried over.
    row.DiffStructJSON.clear();
    rows.push_back(std::move(row));
  }
  return rows;
}

void reclassifyEvidenceTiers(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    m.HighlightLevel = similarity::SyncHighlightForEvidenceTier(m.HighlightLevel, m.EvidenceTier);
    m.Tier = m.EvidenceTier;
  }
}

void attachEvidenceClasses(int minOverlap, std::vector<MatchAnchorDTO>& matches,
                           const std::vector<normalize::Paragraph>& paragraphsA, bool wantDiff,
                           const std::vector<normalize::Paragraph>& paragraphsB) {
  for (auto& m : matches) {
    const ParagraphClass a = paragraphClassSide(paragraphsA, m.SegAIndex);
    const ParagraphClass b = paragraphClassSide(paragraphsB, m.SegBIndex);
    similarity::EvidenceClass cls;
    // A sentence row is classified from its stored block alone. Other rows are judged from the
    // paragraphs' types and hints, the texts and the paint coverage.
    if (m.EvidenceScale == kScaleSentence) {
      cls = similarity::ClassifyKeptSentenceBlockJSON(minOverlap, m.TextA, m.TextB, m.SentenceBlocksJSON,
                                                      sentenceBlockIndex(m.ID), wantDiff);
    } else {
      similarity::EvidenceInput in;
      in.TableRowMatch = m.IsTableRowMatch;
      in.HeadingPair = !headingPairScale(paragraphsA, paragraphsB, m.SegAIndex, m.SegBIndex).empty();
      in.TocHintA = a.TocHint;
      in.TocHintB = b.TocHint;
      in.BlockTypeA = a.BlockType;
      in.BlockTypeB = b.BlockType;
      in.TextA = m.TextA;
      in.TextB = m.TextB;
      in.Coverage = m.PaintCoverage;
      in.WantDiff = wantDiff;
      cls = similarity::ClassifyEvidence(minOverlap, in);
    }
    m.BlockKind = cls.BlockKind;
    m.BodyRange = cls.BodyRange;
    m.SentenceSpansA = spansToDTO(cls.SentenceSpansA);
    m.SentenceSpansB = spansToDTO(cls.SentenceSpansB);
    m.EqualTextA = cls.EqualTextA;
    m.EqualTextB = cls.EqualTextB;
    m.EqualSpansA = spansToDTO(cls.EqualSpansA);
    m.EqualSpansB = spansToDTO(cls.EqualSpansB);
    // Needs the clean equal spans assigned just above, and the same text they were computed on.
    m.EqualDisplaySpansA = mapEqualSpansToDisplay(m.TextA, m.EqualSpansA);
    m.EqualDisplaySpansB = mapEqualSpansToDisplay(m.TextB, m.EqualSpansB);
    // Differences are mapped only for body text and only on request; otherwise DiffStruct is left
    // as it was.
    if (wantDiff && m.BlockKind == similarity::kBlockKindBody)
      m.DiffStruct = mapClassifiedDiffs(m.TextA, m.TextB, cls.DiffSpans);
  }
}

// Compares each match with the one before it, so reordering the list changes the blocks. Ids run
// from "b0" upwards, and every match also gets the size of its block.
void assignMatchBlocks(std::vector<MatchAnchorDTO>& matches) {
  if (matches.empty()) return;
  int cluster = 0;
  std::vector<int> ids(matches.size(), 0);
  for (size_t i = 1; i < matches.size(); ++i) {
    const auto& prev = matches[i - 1];
    const auto& cur = matches[i];
    // Widened to 64 bits so that subtracting two extreme indexes cannot overflow.
    const int64_t dA = static_cast<int64_t>(cur.SegAIndex) - prev.SegAIndex;
    const int64_t dB = static_cast<int64_t>(cur.SegBIndex) - prev.SegBIndex;
    // Within one section a forward step of up to two paragraphs on each side keeps the block;
    // without sections only one. From A 4, B 7 to A 6, B 8 the steps are 2 and 1: same block in a
    // shared section, a new one without. If just one of the two has a section, a new block starts.
    const bool sameSection = !prev.SectionID.empty() && prev.SectionID == cur.SectionID && dA <= 2 && dB <= 2;
    const bool noSections = prev.SectionID.empty() && cur.SectionID.empty() && dA <= 1 && dB <= 1;
    if (!(sameSection || noSections)) ++cluster;
    ids[i] = cluster;
  }
  std::map<int, int> sizes;
  for (int id : ids) ++sizes[id];
  for (size_t i = 0; i < matches.size(); ++i) {
    matches[i].ClusterID = "b" + std::to_string(ids[i]);
    matches[i].ClusterSize = sizes[ids[i]];
  }
}

}  // namespace tendra::app
