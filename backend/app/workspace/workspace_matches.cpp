/*
 * Projects stored segment records into the match anchors the workspace shows. A record gets its
 * spans through a chain of placements in which a later one may replace an earlier one: table row
 * view, stored span, exact runs, whole paragraph. Sentence-tier rows then expand the list,
 * neighbouring matches are merged, and a last series of passes classifies and paints the merged
 * list. The two sides keep their lookup tables in a Side each and share one StripCache for the
 * call. A counts-only call leaves out entity kinds, sentence hits, row keys and the passes after
 * the merge.
 */
#include "backend/app/workspace/workspace_matches.h"

#include <algorithm>
#include <unordered_map>

#include "backend/app/workspace/match_anchors.h"
#include "backend/app/workspace/workspace_evidence.h"
#include "backend/app/workspace/workspace_paint.h"
#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/span_merge.h"
#include "backend/domain/similarity/entity_scan.h"
#include "backend/domain/similarity/exact_runs.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/paint_mark.h"
#include "backend/domain/similarity/sentence_align.h"
#include "backend/domain/similarity/sentence_hit_offsets.h"

namespace tendra::app {

namespace {

// Gap limit handed to MergeAdjacentSpanMatches, in runes.
constexpr int kMergeGapRunes = 12;
// Bounds the shared-text preview of near-exact pairs; the two text previews have their own, larger
// bound below.
constexpr size_t kOverlapPreviewRunes = 160;
constexpr size_t kTextPreviewRunes = 4000;
// Stands in for the record's score when a table-row match gets no paint mode from its own score.
constexpr double kTableRowNearExactScore = 0.95;

// One side's read-only context for the call.
struct Side {
  // A reference, so the caller's paragraphs must live as long as the Side.
  const std::vector<normalize::Paragraph>& paragraphs;
  RowColIndex rowCols;
  // Filled only when the caller gives no views. Kept as a member so that the derived views outlive
  // the constructor, since the index built from them is used for the whole call.
  std::vector<normalize::TableRowView> derivedViews;
  TableRowViewIndex views;
  anchor::OffsetIndex offsets;

  Side(const std::vector<normalize::Paragraph>& ps, const std::vector<normalize::TableRowView>& given)
      : paragraphs(ps), rowCols(buildRowColIndex(ps)), offsets(ps) {
    if (given.empty()) derivedViews = normalize::DeriveTableRowViews(ps);
    views = buildTableRowViewIndex(given.empty() ? derivedViews : given);
  }
};

// The stored span of a side that no table row placed: its clean range, else its
// local offsets, else its overlap text.
void placeStoredSpan(const Side& side, const normalize::Paragraph* p, int paraIndex, CleanByte cleanStart,
                     CleanByte cleanEnd, LocalRune localStart, LocalRune localEnd, const std::string& overlapText,
                     std::optional<MatchSpanDTO>& primary, std::vector<MatchSpanDTO>& extras) {
  // The clean range needs no paragraph and is the one case here that can yield extra spans. The
  // cases below set a primary alone.
  if (cleanStart < cleanEnd) {
    SideSpans spans = spanDTOsFromCleanRange(&side.offsets, cleanStart, cleanEnd, paraIndex);
    primary = std::move(spans.Primary);
    extras = std::move(spans.Extras);
    return;
  }
  // With neither a clean range nor a paragraph there is nothing to anchor to, and the primary
  // stays as it was.
  if (p == nullptr) return;
  MatchSpanDTO s;
  if (localStart < localEnd) {
    s.ParseBlockID = p->BlockID;
    s.LocalStart = localStart;
    s.LocalEnd = localEnd;
    s.CleanStart = cleanStart;
    s.CleanEnd = cleanEnd;
  } else {
    // Reached when both stored ranges are empty. The result depends on overlapText, so the caller
    // must have extracted the overlap by then.
    s = spanFromLocal(anchor::MatchSpanFromClean(cleanStart, cleanEnd, &side.offsets, overlapText, *p));
  }
  primary = std::move(s);
}

// Whether placeStoredSpan falls back to the overlap text for this side.
bool storedSpanNeedsOverlap(const normalize::Paragraph* p, CleanByte cleanStart, CleanByte cleanEnd,
                            LocalRune localStart, LocalRune localEnd) {
  // Mirrors the order of the branches in placeStoredSpan. If one changes the other must follow, or
  // a counts-only call would hand over an empty overlap text where one is needed.
  return !(cleanStart < cleanEnd) && p != nullptr && !(localStart < localEnd);
}

// Measures the primary span alone, and a missing one counts as 0.
int spanLength(const std::optional<MatchSpanDTO>& s) { return s ? s->LocalEnd - s->LocalStart : 0; }

// Paragraph index -> section of side A; a later section overwrites an earlier one.
std::unordered_map<int, const normalize::Section*> sectionMap(const std::vector<normalize::Section>& sections,
                                                              const std::vector<normalize::Paragraph>& paragraphs) {
  // Ranges are bounded by the paragraphs that can be looked up, so a damaged
  // range cannot make the map grow without end.
  int limit = static_cast<int>(paragraphs.size());
  // Paragraph indexes may run past the list's size, so the limit is the larger of the size and the
  // highest index plus one.
  for (const auto& p : paragraphs) limit = std::max(limit, p.Index + 1);
  // The map points into the caller's sections, which must not be changed or freed while it is in
  // use.
  std::unordered_map<int, const normalize::Section*> out;
  for (const auto& s : sections) {
    // With 40 paragraphs indexed 0 to 39, a section of [-2, 1000000) fills just 0 to 39.
    const int end = std::min(s.ParaEnd, limit);
    for (int i = std::max(s.ParaStart, 0); i < end; ++i) out[i] = &s;
  }
  return out;
}

// The record's own fields: ids, score, the stripped texts and, unless only
// counts are read, the entity kinds both texts share.
MatchAnchorDTO anchorFromRecord(const compare::SegmentRecord& r, const std::string& textA, const std::string& textB,
                                bool countsOnly) {
  MatchAnchorDTO m;
  m.ID = r.ID;
  m.SegAIndex = r.SegAIndex;
  m.SegBIndex = r.SegBIndex;
  m.Score = r.Score;
  m.PaintCoverage = r.Coverage;
  m.ExcludedByTender = r.ExcludedByTender;
  // This flag steers much of what follows: row views for the spans, a mode fallback for near-exact
  // painting, and a separate list in the merge.
  m.IsTableRowMatch = r.MatchKind == compare::kKindTableRow;
  // A first value taken from the score; attachStoredEvidence adjusts it to the evidence tier
  // later.
  m.HighlightLevel = compare::HighlightLevel(r.Score);
  m.TextA = textA;
  m.TextB = textB;
  // The previews start as the full stripped texts. Exact runs may replace them, near-exact
  // painting may restore them, and attachStoredEvidence cuts them at the end.
  m.TextAPreview = textA;
  m.TextBPreview = textB;
  // The counts read neither the shared entities nor the sentence hits.
  if (!countsOnly) m.EntityKinds = similarity::SharedEntityKindLabels(textA, textB);
  return m;
}

// The section of side A the match lies in: its paragraph's own section, else
// the section whose range holds the paragraph index.
const normalize::Section* sectionOf(const normalize::Paragraph* pA, int segAIndex,
                                    const std::vector<normalize::Section>& sectionsA,
                                    const std::unordered_map<int, const normalize::Section*>& sections) {
  // An id that names no known section is not an error; the lookup falls through to the ranges.
  if (pA != nullptr && !pA->SectionID.empty()) {
    for (const auto& s : sectionsA)
      if (s.ID == pA->SectionID) return &s;
  }
  auto it = sections.find(segAIndex);
  return it != sections.end() ? it->second : nullptr;
}

// A table-row match's spans on one side, from the row view its stored text
// resolves to; false when no row view places it.
bool placeTableRowSpans(Side& side, int index, const std::string& storedText, StripCache& strip,
                        std::optional<MatchSpanDTO>& primary, std::vector<MatchSpanDTO>& extras) {
  // The callers pass the record's text as stored, not the stripped one.
  const auto* row = resolveTableRowView(side.views, index, storedText);
  if (row == nullptr) return false;
  // The outputs are written only after both steps succeed, so on false the caller can still place
  // the stored span.
  auto spans = projectTableRowViewSpans(side.paragraphs, *row, &strip);
  if (!spans) return false;
  primary = std::move(spans->Primary);
  extras = std::move(spans->Extras);
  return true;
}

// Two or more exact runs mark each run on both sides, and the longest run
// stands for the shared text.
void placeExactRuns(MatchAnchorDTO& m, const std::string& textA, const std::string& textB, const Side& a,
                    const Side& b, const normalize::Paragraph* pA, const normalize::Paragraph* pB) {
  const auto runs = similarity::FindExactRuns(textA, textB, similarity::kExactRunMinRunes);
  // A single run changes nothing: the stored span and the overlap already placed stay.
  if (runs.size() < 2 || pA == nullptr || pB == nullptr) return;
  auto placed = exactRunSpanDTOs(runs, textA, textB, &a.offsets, &b.offsets, *pA, *pB);
  // The match is untouched up to here, so a failed placement keeps the earlier spans of both sides
  // together.
  if (!placed) return;
  m.SpanA = std::move(placed->A.Primary);
  m.ExtraSpansA = std::move(placed->A.Extras);
  m.SpanB = std::move(placed->B.Primary);
  m.ExtraSpansB = std::move(placed->B.Extras);
  const similarity::ExactRun* longest = &runs.front();
  // The strict comparison keeps the earliest of equally long runs.
  for (const auto& run : runs)
    if (run.Runes() > longest->Runes()) longest = &run;
  const std::string overlapText = longest->Text(textA);
  // Counts the longest run, not the sum: runs of 20 and 30 runes give 30, and the tier follows
  // from that.
  m.OverlapRunes = longest->Runes();
  m.MatchTier = similarity::ClassifyMatchTier(m.OverlapRunes);
  m.OverlapPreview = overlapText;
  m.TextAPreview = overlapText;
  m.TextBPreview = overlapText;
}

// A near-exact pair is painted over its whole paragraphs (a table row over its
// resolved row), and its shared text is the shorter text.
void applyNearExactMode(MatchAnchorDTO& m, const compare::SegmentRecord& r, const std::string& textA,
                        const std::string& textB, const normalize::Paragraph* pA, const normalize::Paragraph* pB,
                        bool rowResolvedA, bool rowResolvedB, StripCache& strip) {
  std::string mode = similarity::NearExactPaintMode(textA, textB, r.Score);
  // A table-row match whose own score gives no mode is tried again with the fixed score, and then
  // becomes "approx" if side A has text. A table row with text on side A therefore ends up with a
  // mode in every case.
  if (m.IsTableRowMatch && mode.empty()) {
    mode = similarity::NearExactPaintMode(textA, textB, kTableRowNearExactScore);
    if (mode.empty() && !textA.empty()) mode = "approx";
  }
  m.NearExactMode = mode;
  // Without a mode, the spans, overlap and previews set by the earlier steps stand.
  if (mode.empty()) return;
  // A resolved row keeps its row spans. Otherwise the whole paragraph replaces the primary, and
  // the extras go because they belonged to the span replaced.
  if (!rowResolvedA && pA != nullptr) {
    m.SpanA = wholeParagraphSpanDTO(*pA, &strip);
    m.ExtraSpansA.clear();
  }
  if (!rowResolvedB && pB != nullptr) {
    m.SpanB = wholeParagraphSpanDTO(*pB, &strip);
    m.ExtraSpansB.clear();
  }
  const int runesA = static_cast<int>(utf8::RuneCount(textA));
  const int runesB = static_cast<int>(utf8::RuneCount(textB));
  int lenA = spanLength(m.SpanA);
  int lenB = spanLength(m.SpanB);
  // A row's primary span may hold just part of the row, with the rest in its extras, so spanLength
  // would come out short. One resolved side is enough to measure both sides by their stripped
  // texts.
  if (rowResolvedA || rowResolvedB) {
    lenA = runesA;
    lenB = runesB;
  }
  if (lenA > 0 && lenB > 0) {
    // On equal lengths side A's text is taken. With 50 runes on A and 47 on B the preview comes
    // from B, and when the spans are as long as the texts the overlap is 47.
    m.OverlapPreview = compare::PreviewText(runesB < runesA ? textB : textA, kOverlapPreviewRunes);
    m.OverlapRunes = std::min(lenA, lenB);
    m.MatchTier = similarity::ClassifyMatchTier(m.OverlapRunes);
    // Puts the full texts back in case placeExactRuns had reduced the previews to its longest run.
    m.TextAPreview = textA;
    m.TextBPreview = textB;
  }
}

void attachSentenceHits(MatchAnchorDTO& m, const std::string& textA, const std::string& textB,
                        const normalize::Paragraph* pA, const normalize::Paragraph* pB, bool crossFormat,
                        double segmentThreshold) {
  auto hits = similarity::ExtractSentenceHits(textA, textB, crossFormat, segmentThreshold);
  // The offsets are worked out against both paragraphs, so without one of them the hits stay as
  // extracted.
  if (pA != nullptr && pB != nullptr) hits = similarity::EnrichSentenceHitOffsets(hits, *pA, *pB);
  m.SentenceHits.reserve(hits.size());
  for (const auto& h : hits)
    m.SentenceHits.push_back({h.SentAIndex, h.SentBIndex, h.Score, h.TextA, h.TextB, h.OverlapPreview, h.LocalStartA,
                              h.LocalEndA, h.LocalStartB, h.LocalEndB, ""});
}

// The stored evidence, ids, pages, scale and structures of the record, with
// the previews cut to their bound.
void attachStoredEvidence(MatchAnchorDTO& m, const compare::SegmentRecord& r, const Side& a, const Side& b,
                          const normalize::Paragraph* pA, const normalize::Paragraph* pB, bool countsOnly) {
  m.EvidenceTier = std::string(text::TrimSpace(r.EvidenceTier));
  const auto reason = text::TrimSpace(r.TierReason);
  // A blank reason leaves Evidence unset instead of creating one with an empty code.
  if (!reason.empty()) {
    MatchEvidenceDTO ev;
    ev.ReasonCodes = std::vector<std::string>{std::string(reason)};
    m.Evidence = std::move(ev);
  }
  // Needs the trimmed tier from above and the level set from the score, so it must come after
  // both.
  m.HighlightLevel = similarity::SyncHighlightForEvidenceTier(m.HighlightLevel, m.EvidenceTier);

  // The id stored with the record wins over the paragraph's current one, and with neither it is
  // empty.
  m.SegANormID = !r.SegANormID.empty() ? r.SegANormID : (pA != nullptr ? pA->NormalizedID : "");
  m.SegBNormID = !r.SegBNormID.empty() ? r.SegBNormID : (pB != nullptr ? pB->NormalizedID : "");
  // Cut here because exact runs and near-exact painting may set the previews anew before this
  // point.
  m.TextAPreview = compare::PreviewText(m.TextAPreview, kTextPreviewRunes);
  m.TextBPreview = compare::PreviewText(m.TextBPreview, kTextPreviewRunes);
  if (pA != nullptr) {
    m.PageA = pA->Page;
    m.PageLabelA = pA->PageLabel;
    m.ParseBlockIDA = pA->BlockID;
  }
  if (pB != nullptr) {
    m.PageB = pB->Page;
    m.PageLabelB = pB->PageLabel;
    m.ParseBlockIDB = pB->BlockID;
  }
  m.EvidenceScale = std::string(text::TrimSpace(r.EvidenceScale));
  // Filled for counts-only calls too, since mergeNeighbours sorts the matches into its lists by
  // this scale.
  if (m.EvidenceScale.empty()) m.EvidenceScale = headingPairScale(a.paragraphs, b.paragraphs, r.SegAIndex, r.SegBIndex);
  m.DiffStructJSON = std::string(text::TrimSpace(r.DiffStructJSON));
  m.SentenceBlocksJSON = std::string(text::TrimSpace(r.SentenceBlocksJSON));
  if (!countsOnly) {
    m.TableRowA = tableRowKeyFor(a.paragraphs, a.rowCols, a.views, r.SegAIndex, m.IsTableRowMatch);
    m.TableRowB = tableRowKeyFor(b.paragraphs, b.rowCols, b.views, r.SegBIndex, m.IsTableRowMatch);
  }
}

MatchAnchorDTO projectSegment(const compare::SegmentRecord& r, Side& a, Side& b, StripCache& strip,
                              const std::vector<normalize::Section>& sectionsA,
                              const std::unordered_map<int, const normalize::Section*>& sections, bool crossFormat,
                              double segmentThreshold, bool exactRuns, bool countsOnly) {
  const std::string& textA = strip.Strip(r.TextA);
  const std::string& textB = strip.Strip(r.TextB);
  MatchAnchorDTO m = anchorFromRecord(r, textA, textB, countsOnly);

  const normalize::Paragraph* pA = paragraphByIndex(a.paragraphs, r.SegAIndex);
  const normalize::Paragraph* pB = paragraphByIndex(b.paragraphs, r.SegBIndex);
  // Sections are known for side A alone, so the match's section always comes from its A paragraph.
  if (const normalize::Section* section = sectionOf(pA, r.SegAIndex, sectionsA, sections)) {
    m.SectionID = section->ID;
    m.SectionTitle = section->Title;
  }

  // These flags decide the rest of the chain: a resolved side skips its stored span, blocks exact
  // runs for the pair and keeps its spans in near-exact painting.
  bool rowResolvedA = false;
  bool rowResolvedB = false;
  if (m.IsTableRowMatch) {
    rowResolvedA = placeTableRowSpans(a, r.SegAIndex, r.TextA, strip, m.SpanA, m.ExtraSpansA);
    rowResolvedB = placeTableRowSpans(b, r.SegBIndex, r.TextB, strip, m.SpanB, m.ExtraSpansB);
  }
  // The counts need the overlap only where it places a stored span.
  similarity::OverlapResult overlap;
  if (!countsOnly ||
      (!rowResolvedA && storedSpanNeedsOverlap(pA, r.CleanStartA, r.CleanEndA, r.LocalStartA, r.LocalEndA)) ||
      (!rowResolvedB && storedSpanNeedsOverlap(pB, r.CleanStartB, r.CleanEndB, r.LocalStartB, r.LocalEndB)))
    overlap = similarity::ExtractMatchOverlap(textA, textB);
  m.OverlapPreview = overlap.Preview;
  m.OverlapRunes = overlap.Runes;
  // When the extraction was skipped, this classifies the default rune count; near-exact painting
  // may still set count and tier.
  m.MatchTier = similarity::ClassifyMatchTier(overlap.Runes);

  if (!rowResolvedA)
    placeStoredSpan(a, pA, r.SegAIndex, r.CleanStartA, r.CleanEndA, r.LocalStartA, r.LocalEndA, overlap.Preview,
                    m.SpanA, m.ExtraSpansA);
  if (!rowResolvedB)
    placeStoredSpan(b, pB, r.SegBIndex, r.CleanStartB, r.CleanEndB, r.LocalStartB, r.LocalEndB, overlap.Preview,
                    m.SpanB, m.ExtraSpansB);
  // Exact runs rewrite the spans of both sides together, so one resolved table row on either side
  // rules them out.
  if (exactRuns && !rowResolvedA && !rowResolvedB) placeExactRuns(m, textA, textB, a, b, pA, pB);
  // Comes after the exact runs on purpose of order: a near-exact pair overrides their spans,
  // overlap and previews.
  applyNearExactMode(m, r, textA, textB, pA, pB, rowResolvedA, rowResolvedB, strip);

  // Runs after the last step that can replace a span. Done earlier, the global positions would be
  // lost with the spans replaced.
  attachSpanGlobal(m.SpanA, a.paragraphs, r.SegAIndex);
  for (auto& s : m.ExtraSpansA) attachSpanGlobal(s, a.paragraphs, r.SegAIndex);
  attachSpanGlobal(m.SpanB, b.paragraphs, r.SegBIndex);
  for (auto& s : m.ExtraSpansB) attachSpanGlobal(s, b.paragraphs, r.SegBIndex);

  if (!countsOnly) attachSentenceHits(m, textA, textB, pA, pB, crossFormat, segmentThreshold);
  // Has to follow the placements, since it cuts the previews they leave behind.
  attachStoredEvidence(m, r, a, b, pA, pB, countsOnly);
  return m;
}

// Matches set aside as tender text, chapter matches, table-row matches and
// sentence rows are kept as they are; only the rest is merged. A set-aside
// match merged into a neighbour would either carry a copy off as tender text or
// bring tender text in as a copy, and would no longer be the one segment the
// pair's stored set-aside count counts.
std::vector<MatchAnchorDTO> mergeNeighbours(const std::vector<MatchAnchorDTO>& matches, int minMergedSpan) {
  std::vector<compare::MatchAnchor> aside, chapter, tableRow, sentence, rest;
  for (auto& anchor : matchAnchorsFromDTO(matches)) {
    // The first test that holds decides, so a chapter match set aside as tender text goes with the
    // set-aside ones, and a table row of chapter scale goes with the chapters.
    if (anchor.ExcludedByTender) aside.push_back(std::move(anchor));
    else if (anchor.EvidenceScale == kScaleChapter) chapter.push_back(std::move(anchor));
    else if (anchor.IsTableRowMatch) tableRow.push_back(std::move(anchor));
    else if (anchor.EvidenceScale == kScaleSentence) sentence.push_back(std::move(anchor));
    else rest.push_back(std::move(anchor));
  }
  std::vector<compare::MatchAnchor> all = compare::MergeAdjacentSpanMatches(rest, kMergeGapRunes, minMergedSpan);
  // This order shows in the result: the sort below is stable, so matches with equal indexes on
  // both sides stay as merged, set aside, sentence, chapter, table row.
  for (auto* list : {&aside, &sentence, &chapter, &tableRow})
    for (auto& anchor : *list) all.push_back(std::move(anchor));
  std::stable_sort(all.begin(), all.end(), [](const compare::MatchAnchor& x, const compare::MatchAnchor& y) {
    if (x.SegAIndex != y.SegAIndex) return x.SegAIndex < y.SegAIndex;
    return x.SegBIndex < y.SegBIndex;
  });
  return matchAnchorsToDTO(all);
}

}  // namespace

std::vector<MatchAnchorDTO> buildWorkspaceMatchesEx(int minOverlap, const std::vector<compare::SegmentRecord>& segments,
                                                    const std::vector<normalize::Paragraph>& paragraphsA,
                                                    bool crossFormat, int minMergedSpan, double segmentThreshold,
                                                    const std::vector<normalize::Paragraph>& paragraphsB,
                                                    const std::vector<normalize::Section>& sectionsA,
                                                    const std::vector<normalize::TableRowView>& tableRowViewsA,
                                                    const std::vector<normalize::TableRowView>& tableRowViewsB,
                                                    bool exactRuns, bool countsOnly) {
  // Returns before the lookup tables of the two sides are built.
  if (segments.empty()) return {};
  const auto ordered = compare::OrderedMatchAnchors(segments);
  Side a(paragraphsA, tableRowViewsA);
  Side b(paragraphsB, tableRowViewsB);
  const auto sections = sectionMap(sectionsA, paragraphsA);
  // One cache serves both sides and all records of the call.
  StripCache strip;

  std::vector<MatchAnchorDTO> projected;
  // Just a first size: the loop appends whatever rows projectSentenceTierRows returns for a match,
  // which need not be one.
  projected.reserve(ordered.size());
  for (const auto& r : ordered) {
    MatchAnchorDTO m =
        projectSegment(r, a, b, strip, sectionsA, sections, crossFormat, segmentThreshold, exactRuns, countsOnly);
    for (auto& row : projectSentenceTierRows(minOverlap, m)) projected.push_back(std::move(row));
  }

  // Runs on the whole list, after sentence rows have been split off, so that rows with the
  // sentence scale are kept out of the merge.
  std::vector<MatchAnchorDTO> matches = mergeNeighbours(projected, minMergedSpan);
  // What follows the merge neither adds nor drops a match nor moves one aside.
  if (countsOnly) return matches;
  // The passes from here on work in place on the same list, and a later one sees what an earlier
  // one wrote, so their order is part of the result.
  reclassifyEvidenceTiers(matches);
  attachEvidenceClasses(minOverlap, matches, paragraphsA, true, paragraphsB);
  attachWorkspacePaintModes(minOverlap, matches);
  attachWorkspaceDiffStructs(matches);
  // Stands between the pass that attaches the diff structures and the one that builds the paint
  // data, so the latter works on the pruned list of diffs.
  pruneInvalidDisplayDiffAndDegrade(matches);
  attachWorkspacePaintIR(matches);
  // Blocks are assigned last, on matches in their final state.
  assignMatchBlocks(matches);
  return matches;
}

}  // namespace tendra::app
