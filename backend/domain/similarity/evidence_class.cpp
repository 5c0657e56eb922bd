/*
 * Decides at what scale a matched pair of texts is presented as evidence: table, heading, table of
 * contents, whole paragraph or single sentences. ClassifyEvidence works from the pair itself,
 * testing the cheap kinds first and running a diff only when sentences or differences are wanted.
 * ClassifyKeptSentenceBlockJSON instead starts from one block chosen earlier, read from stored
 * JSON or computed again. Both fall back to paragraph scale when the sentence data does not hold
 * up. Spans are half-open rune offsets into the CompareClean form, not into the raw text.
 */
#include "backend/domain/similarity/evidence_class.h"

#include <algorithm>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

// Shortest piece the sentence splitter is asked for, and also the shortest equal run when a caller
// passes a minimum below 1.
constexpr int kSentenceMinRunes = 8;

// The shared fallback: sentence and equal spans stay empty, and differences are present only if
// the caller hands them over.
EvidenceClass paragraphScale(std::vector<DiffSpan> diff = {}) {
  EvidenceClass c;
  c.BlockKind = kBlockKindBody;
  c.BodyRange = kBodyRangeParagraph;
  c.DiffSpans = std::move(diff);
  return c;
}

// Requires 0 <= start <= end <= runes.size(). A negative start would turn into a huge size_t and
// make substr throw, so callers check the range first.
std::string runesText(std::u32string_view runes, int start, int end) {
  return utf8::FromRunes(runes.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// Position of needle in hay at or after from, or npos.
size_t findRunes(std::u32string_view hay, std::u32string_view needle, size_t from) {
  // An empty needle would match at once and produce an empty span, so it counts as not found.
  if (needle.empty() || from > hay.size()) return std::u32string_view::npos;
  return hay.find(needle, from);
}

}  // namespace

// Either the hint or the stored block type settles the matter. The text's own shape is consulted
// only when both are silent.
bool evidenceSideIsToc(bool hint, std::string_view blockType, std::string_view text) {
  if (hint) return true;
  const std::string type = unicode::ToLower(text::TrimSpace(blockType));
  if (type == "toc" || type == "catalog") return true;
  return normalize::LooksLikeTOCLine(text);
}

// The splitter returns strings without positions, so each piece is searched for again in the clean
// text. The search resumes behind the previous hit: of two equal ten-rune pieces in a row, the
// second is looked for from 10 on and cannot land on the first again.
std::vector<EvidenceRuneSpan> sentenceRuneSpans(std::u32string_view clean) {
  std::vector<EvidenceRuneSpan> spans;
  const std::string text = utf8::FromRunes(clean);
  size_t from = 0;
  for (const std::string& piece : normalize::SplitSentencesMin(text, kSentenceMinRunes)) {
    const std::u32string runes = utf8::ToRunes(piece);
    const size_t at = findRunes(clean, runes, from);
    // A piece that does not occur verbatim is left out, and the search position stays put for the
    // next one.
    if (at == std::u32string_view::npos) continue;
    spans.push_back({static_cast<int>(at), static_cast<int>(at + runes.size())});
    from = at + runes.size();
  }
  return spans;
}

// Keeps a whole sentence as soon as one rune of it lies in a run. The strict comparisons suit
// half-open spans: {10, 20} and {20, 25} only touch, so they do not overlap.
std::vector<EvidenceRuneSpan> spansForSide(const std::vector<EvidenceRuneSpan>& spans,
                                           const std::vector<RuneSpan>& runs) {
  std::vector<EvidenceRuneSpan> kept;
  for (const EvidenceRuneSpan& s : spans) {
    const bool overlaps =
        std::any_of(runs.begin(), runs.end(), [&](const RuneSpan& r) { return s.Start < r.End && r.Start < s.End; });
    if (overlaps) kept.push_back(s);
  }
  return kept;
}

// Runs are paired by index, and a pair is dropped from both sides when either half is too short or
// out of range. SpansA[i] and SpansB[i] therefore stay partners. The kept pieces are joined
// without a separator.
EqualTexts equalTextsFromRuns(int minN, std::u32string_view cleanA, std::u32string_view cleanB,
                              const std::vector<RuneSpan>& runsA, const std::vector<RuneSpan>& runsB) {
  if (minN < 1) minN = kSentenceMinRunes;
  EqualTexts out;
  const size_t n = std::min(runsA.size(), runsB.size());
  const auto fits = [&](const RuneSpan& r, std::u32string_view text) {
    // The bounds tests come before the length test and are what makes the runesText calls below
    // valid.
    return r.Start >= 0 && r.End > r.Start && static_cast<size_t>(r.End) <= text.size() && r.End - r.Start >= minN;
  };
  for (size_t i = 0; i < n; ++i) {
    const RuneSpan& a = runsA[i];
    const RuneSpan& b = runsB[i];
    if (!fits(a, cleanA) || !fits(b, cleanB)) continue;
    out.SpansA.push_back({a.Start, a.End});
    out.SpansB.push_back({b.Start, b.End});
    out.TextA += runesText(cleanA, a.Start, a.End);
    out.TextB += runesText(cleanB, b.Start, b.End);
  }
  return out;
}

// The order of the tests sets precedence: a table row match beats a heading pair, which beats a
// table of contents, and one side that looks like contents is enough. Those three return without
// spans, even when a diff was asked for.
EvidenceClass ClassifyEvidence(int minN, const EvidenceInput& in) {
  EvidenceClass c;
  if (in.TableRowMatch) {
    c.BlockKind = kBlockKindTable;
    return c;
  }
  if (in.HeadingPair) {
    c.BlockKind = kBlockKindHeading;
    return c;
  }
  if (evidenceSideIsToc(in.TocHintA, in.BlockTypeA, in.TextA) ||
      evidenceSideIsToc(in.TocHintB, in.BlockTypeB, in.TextB)) {
    c.BlockKind = kBlockKindToc;
    return c;
  }

  const std::string_view longer = utf8::RuneCount(in.TextB) > utf8::RuneCount(in.TextA) ? in.TextB : in.TextA;
  // Sentence scale needs both low coverage and a longer side that splits into at least two pieces.
  // With equal rune counts, TextA is the one split.
  const bool trySentences =
      in.Coverage < kSentenceScopeCoverage && normalize::SplitSentencesMin(longer, kSentenceMinRunes).size() >= 2;
  // Leaves before the texts are cleaned and diffed, as nobody needs the runs.
  if (!trySentences && !in.WantDiff) return paragraphScale();

  const std::u32string cleanA = utf8::ToRunes(CompareClean(in.TextA));
  const std::u32string cleanB = utf8::ToRunes(CompareClean(in.TextB));
  MyersRuns runs = pairMyersRuns(std::u32string_view(cleanA), std::u32string_view(cleanB));
  if (!trySentences) return paragraphScale(std::move(runs.Spans));

  std::vector<EvidenceRuneSpan> sentA = spansForSide(sentenceRuneSpans(cleanA), runs.EqualA);
  std::vector<EvidenceRuneSpan> sentB = spansForSide(sentenceRuneSpans(cleanB), runs.EqualB);
  EqualTexts eq = equalTextsFromRuns(minN, cleanA, cleanB, runs.EqualA, runs.EqualB);
  // Sentence scale must have sentences and equal text on both sides. If, say, each equal run is
  // shorter than minN, the pair goes back to paragraph scale and keeps the differences already
  // computed.
  if (sentA.empty() || sentB.empty() || eq.TextA.empty() || eq.TextB.empty()) {
    return paragraphScale(std::move(runs.Spans));
  }
  c.BlockKind = kBlockKindBody;
  c.BodyRange = kBodyRangeSentence;
  c.SentenceSpansA = std::move(sentA);
  c.SentenceSpansB = std::move(sentB);
  c.EqualTextA = std::move(eq.TextA);
  c.EqualTextB = std::move(eq.TextB);
  c.EqualSpansA = std::move(eq.SpansA);
  c.EqualSpansB = std::move(eq.SpansB);
  c.DiffSpans = std::move(runs.Spans);
  return c;
}

EvidenceClass ClassifyKeptSentenceBlockJSON(int minN, std::string_view textA, std::string_view textB,
                                            std::string_view storedJSON, int blockIndex, bool wantDiff) {
  const std::string cleanA = CompareClean(textA);
  const std::string cleanB = CompareClean(textB);

  BlockExtent ext;
  const ParsedList<SentenceBlockFact> stored = ParseSentenceBlocksJSON(storedJSON);
  // A valid stored list is final: an index beyond its end does not trigger a new computation but
  // leads to paragraph scale. Only an invalid list sends the clean texts through the anchors
  // again.
  if (stored.valid) {
    if (blockIndex >= 0 && static_cast<size_t>(blockIndex) < stored.items.size()) {
      const SentenceBlockFact& f = stored.items[static_cast<size_t>(blockIndex)];
      ext = {f.StartA, f.EndA, f.StartB, f.EndB, true};
    }
  } else if (const auto ev = ScorePairAnchorsForDiag(minN, cleanA, cleanB, false, false);
             ev && ev->SentenceScoped && blockIndex >= 0 &&
             static_cast<size_t>(blockIndex) < ev->SentenceBlocks.size()) {
    ext = KeptBlockExtent(ev->SentenceBlocks[static_cast<size_t>(blockIndex)]);
  }
  // No differences are returned here or after the range check below, even with wantDiff set.
  if (!ext.Valid) return paragraphScale();

  const std::u32string runesA = utf8::ToRunes(cleanA);
  const std::u32string runesB = utf8::ToRunes(cleanB);
  const auto within = [](int start, int end, size_t n) {
    return start >= 0 && start < end && static_cast<size_t>(end) <= n;
  };
  // The extent may come from stored JSON, so it is tested against the runes of the present texts
  // before anything is cut out with it.
  if (!within(ext.StartA, ext.EndA, runesA.size()) || !within(ext.StartB, ext.EndB, runesB.size())) {
    return paragraphScale();
  }

  EvidenceClass c;
  c.BlockKind = kBlockKindBody;
  c.BodyRange = kBodyRangeSentence;
  c.SentenceSpansA = {{ext.StartA, ext.EndA}};
  c.SentenceSpansB = {{ext.StartB, ext.EndB}};
  // The block counts as one sentence and one equal span per side. The two equal texts are cut from
  // their own sides and can still differ; the optional diff shows where.
  c.EqualSpansA = c.SentenceSpansA;
  c.EqualSpansB = c.SentenceSpansB;
  c.EqualTextA = runesText(runesA, ext.StartA, ext.EndA);
  c.EqualTextB = runesText(runesB, ext.StartB, ext.EndB);
  if (wantDiff) {
    const std::u32string_view a = std::u32string_view(runesA).substr(static_cast<size_t>(ext.StartA),
                                                                     static_cast<size_t>(ext.EndA - ext.StartA));
    const std::u32string_view b = std::u32string_view(runesB).substr(static_cast<size_t>(ext.StartB),
                                                                     static_cast<size_t>(ext.EndB - ext.StartB));
    // The diff sees only the two cut-out blocks, so its offsets start at 0 there and are moved
    // back to the full clean text. With StartA at 40, a difference at 3 to 5 becomes 43 to 45.
    for (DiffSpan d : pairMyersRuns(a, b).Spans) {
      d.StartA += ext.StartA;
      d.EndA += ext.StartA;
      d.StartB += ext.StartB;
      d.EndB += ext.StartB;
      c.DiffSpans.push_back(d);
    }
  }
  return c;
}

}  // namespace tendra::similarity
