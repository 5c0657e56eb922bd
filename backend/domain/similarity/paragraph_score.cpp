/*
 * Scoring runs from cheap to costly: texts are cleaned, verbatim containment is tried, then
 * Jaccard, whole-text overlap and sliding windows, and the first test that passes decides the
 * result. A ScoreText carries the runes and sorted gram keys these steps share, so a caller with
 * many comparisons can build it once and enter at the prepared form. Apart from scoring,
 * limitNormalizedForMatch ranks body paragraphs by length and rebuilds a smaller document from the
 * winners.
 */
#include "backend/domain/similarity/paragraph_score.h"

#include <algorithm>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/table_cell.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::similarity {
namespace {

// Tied to the trigram helpers: windowOverlap takes its keys from them and its window size from
// this value, so it cannot change by itself.
constexpr int kShingle = 3;
constexpr double kOverlapFactor = 0.85;
constexpr double kCrossFormatLengthRatio = 0.55;
constexpr int kSubstringMinRunes = 6;
constexpr int kSubstringLongRunes = 12;
constexpr double kSubstringShare = 0.55;
constexpr double kSubstringLongShare = 0.35;
constexpr int kWindowStepAbove = 60;
constexpr double kWindowStopAt = 0.95;

}  // namespace

// The key is the raw text, so two spellings with the same clean form take two entries. The result
// is a copy and stays valid when the cache grows later.
std::string cleanPlainCached(std::string_view text, CleanTextCache* cache) {
  if (cache) {
    if (auto it = cache->find(std::string(text)); it != cache->end()) return it->second;
  }
  std::string clean = CompareClean(text);
  if (cache) cache->emplace(std::string(text), clean);
  return clean;
}

namespace {

// Containment is searched in bytes but the share is counted in runes. For 13 runes inside 30, c is
// 0.43: below 0.55, yet accepted by the 0.35 rule because 13 >= 12. With 11 runes c is 0.37, and
// only an x that low accepts it. The six-rune minimum also keeps nl above zero.
ParagraphScore substringScore(std::string_view cleanA, size_t na, std::string_view cleanB, size_t nb, double x) {
  const bool bShorter = nb < na;
  const std::string_view shorter = bShorter ? cleanB : cleanA;
  const std::string_view longer = bShorter ? cleanA : cleanB;
  const size_t ns = bShorter ? nb : na;
  const size_t nl = bShorter ? na : nb;
  if (ns < static_cast<size_t>(kSubstringMinRunes) || longer.find(shorter) == std::string_view::npos) return {};
  const double c = static_cast<double>(ns) / static_cast<double>(nl);
  const bool ok = c >= kSubstringShare || (c >= kSubstringLongShare && ns >= static_cast<size_t>(kSubstringLongRunes)) ||
                  c >= x;
  return {ok, c};
}

// bestSubstringOverlap for 3-grams. The grams of a window are the keys of the
// window starts inside it; the window slides over the longer text counting how
// often each of its distinct grams occurs, so a step costs the keys it passes,
// not a fresh set of the whole window.
double windowOverlap(const ScoreText& a, const ScoreText& b) {
  if (a.clean.empty() || b.clean.empty()) return 0;
  const bool bShorter = b.runes.size() < a.runes.size();
  const ScoreText& shorter = bShorter ? b : a;
  const ScoreText& longer = bShorter ? a : b;
  const int L = static_cast<int>(shorter.runes.size());
  double best = ngram::OverlapCoefficient(a.grams, b.grams);
  if (L < kShingle) return best;
  // Above 60 runes the step is at least 10 (61 / 6), so it can never be zero and stall the loop.
  const int step = L <= kWindowStepAbove ? 1 : L / 6;
  const int last = static_cast<int>(longer.runes.size()) - L;
  if (last < 0) return best;
  // Each window start of the longer text as the place of its gram among the
  // longer text's distinct grams (none for a blank window).
  constexpr uint32_t kNone = ~uint32_t{0};
  const std::vector<uint64_t> keys = ngram::TrigramKeysInOrder(longer.runes);
  std::vector<uint32_t> ids(keys.size(), kNone);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == ngram::kBlankTrigram) continue;
    // The lower bound is the gram's exact position only because longer.grams is sorted and holds
    // every non-blank key of the same text.
    ids[i] = static_cast<uint32_t>(std::lower_bound(longer.grams.begin(), longer.grams.end(), keys[i]) -
                                   longer.grams.begin());
  }
  std::vector<char> inShorter(longer.grams.size(), 0);
  // Merge walk over two ascending key lists; flagging shared grams once lets each slide test
  // membership by index.
  for (size_t i = 0, j = 0; i < longer.grams.size() && j < shorter.grams.size();) {
    if (longer.grams[i] < shorter.grams[j]) {
      ++i;
    } else if (shorter.grams[j] < longer.grams[i]) {
      ++j;
    } else {
      inShorter[i++] = 1;
      ++j;
    }
  }
  std::vector<uint32_t> count(longer.grams.size(), 0);
  size_t distinct = 0;
  size_t shared = 0;
  // A gram counts towards distinct and shared only when its count leaves zero, and drop undoes
  // this when it returns to zero. Repeats inside a window therefore count once, as in a set.
  const auto add = [&](size_t i) {
    if (ids[i] != kNone && count[ids[i]]++ == 0) {
      ++distinct;
      shared += static_cast<size_t>(inShorter[ids[i]]);
    }
  };
  const auto drop = [&](size_t i) {
    if (ids[i] != kNone && --count[ids[i]] == 0) {
      --distinct;
      shared -= static_cast<size_t>(inShorter[ids[i]]);
    }
  };
  // A window of 20 runes has 18 gram starts. At the last window hi reaches runes - 2, the end of
  // the keys.
  const size_t perWindow = static_cast<size_t>(L - kShingle + 1);
  size_t lo = 0, hi = 0;  // the keys counted: [lo, hi)
  for (int d = 0; d <= last; d += step) {
    const size_t from = static_cast<size_t>(d);
    while (hi < from + perWindow) add(hi++);
    while (lo < from) drop(lo++);
    best = std::max(best, ngram::OverlapFromCounts(shared, shorter.grams.size(), distinct));
    // The first window at 0.95 or more ends the search, so the result may be lower than what a
    // later window would give.
    if (best >= kWindowStopAt) return best;
  }
  return best;
}

}  // namespace

ScoreText makeScoreText(std::string clean) {
  ScoreText t;
  // Runes and grams must be taken before clean is moved from below.
  t.runes = utf8::ToRunes(clean);
  t.grams = ngram::Trigrams(clean);
  t.clean = std::move(clean);
  return t;
}

// Here x is used as given, without the 0.25 default: at x = 0 any contained text of six or more
// runes passes.
ParagraphScore crossFormatSubstringScore(std::string_view cleanA, std::string_view cleanB, double x) {
  return substringScore(cleanA, utf8::RuneCount(cleanA), cleanB, utf8::RuneCount(cleanB), x);
}

double bestSubstringOverlap(std::string_view cleanA, std::string_view cleanB, int n) {
  if (cleanA.empty() || cleanB.empty()) return 0;
  // The counting path must return the same value as the string windows below, which serve the
  // other gram sizes.
  if (n == kShingle) return windowOverlap(makeScoreText(std::string(cleanA)), makeScoreText(std::string(cleanB)));
  const std::u32string ra = utf8::ToRunes(cleanA);
  const std::u32string rb = utf8::ToRunes(cleanB);
  const bool bShorter = rb.size() < ra.size();
  const std::string_view shorter = bShorter ? cleanB : cleanA;
  const std::u32string& longRunes = bShorter ? ra : rb;
  const int L = static_cast<int>(bShorter ? rb.size() : ra.size());
  double best = ngram::OverlapText(shorter, bShorter ? cleanA : cleanB, n);
  if (L < n) return best;
  const int step = L <= kWindowStepAbove ? 1 : L / 6;
  const int last = static_cast<int>(longRunes.size()) - L;
  // The shorter side's shingles are the same for every window: build them once.
  const ngram::ShingleSet shortSet = ngram::CharShingles(shorter, n);
  for (int d = 0; d <= last; d += step) {
    // Windows are cut from runes, not bytes, so a multi-byte character is never split.
    const std::string window = utf8::FromRunes(std::u32string_view(longRunes).substr(static_cast<size_t>(d), static_cast<size_t>(L)));
    best = std::max(best, ngram::OverlapCoefficient(shortSet, ngram::CharShingles(window, n)));
    if (best >= kWindowStopAt) return best;
  }
  return best;
}

ParagraphScore compareParagraphScoreCached(std::string_view a, std::string_view b, bool crossFormat,
                                           CleanTextCache* cache, double x) {
  std::string ca = cleanPlainCached(a, cache);
  std::string cb = cleanPlainCached(b, cache);
  if (ca.empty() || cb.empty()) return {};
  return compareParagraphScorePrepared(makeScoreText(std::move(ca)), makeScoreText(std::move(cb)), crossFormat, x);
}

ParagraphScore compareParagraphScorePrepared(const ScoreText& a, const ScoreText& b, bool crossFormat, double x) {
  if (a.clean.empty() || b.clean.empty()) return {};
  // Written as a negation so that NaN also falls back to 0.25.
  if (!(x > 0)) x = 0.25;
  const size_t na = a.runes.size();
  const size_t nb = b.runes.size();
  // An accepted containment may score below x, such as 0.43 at x = 0.72, so callers must read ok
  // rather than compare the score again. A rejected one is discarded.
  if (ParagraphScore s = substringScore(a.clean, na, b.clean, nb, x); s.ok) return s;
  const double T = kOverlapFactor * x;
  const double J = ngram::Jaccard(a.grams, b.grams);
  if (J >= x) return {true, J};
  if (crossFormat) {
    const double ratio =
        na == 0 || nb == 0 ? 0.0 : static_cast<double>(std::min(na, nb)) / static_cast<double>(std::max(na, nb));
    // Example at x = 0.72, all runes distinct: 40 and 60 runes sharing a 30-rune stretch have 28
    // common grams, so J is 28/68 = 0.41 and the pair fails here. The same-format path accepts it,
    // since its overlap 28/38 = 0.74 reaches T = 0.612.
    if (ratio >= kCrossFormatLengthRatio) return {false, J};
    const double O = ngram::OverlapCoefficient(a.grams, b.grams);
    if (O >= T) return {true, O};
    const double W = windowOverlap(a, b);
    if (W >= T) return {true, W};
    return {false, std::max({J, O, W})};
  }
  const double O = ngram::OverlapCoefficient(a.grams, b.grams);
  if (O >= T) return {true, std::max(J, O)};
  // Windows come last because they cost the most; W starts from the whole-text overlap, so it is
  // never below O.
  const double W = windowOverlap(a, b);
  if (W >= T) return {true, std::max(J, W)};
  return {false, std::max({J, O, W})};
}

std::shared_ptr<const normalize::NormalizedDocument> limitNormalizedForMatch(
    int minN, std::shared_ptr<const normalize::NormalizedDocument> doc, int cap) {
  if (!doc || cap <= 0) return doc;
  struct Ranked {
    int index;
    size_t runes;
  };
  std::vector<Ranked> rank;
  for (const normalize::Paragraph& p : normalize::ComparableParagraphs(doc->Paragraphs)) {
    // Headings take no place under the cap. Once a cut happens, body paragraphs below the minimum
    // are dropped too, since only ranked ones are kept.
    if (p.IsHeading || !paraMeetsMinComparable(minN, p)) continue;
    rank.push_back({p.Index, utf8::RuneCount(text::TrimSpace(p.Text))});
  }
  if (rank.size() <= static_cast<size_t>(cap)) return doc;
  std::stable_sort(rank.begin(), rank.end(), [](const Ranked& x, const Ranked& y) {
    if (x.runes != y.runes) return x.runes > y.runes;
    return x.index < y.index;
  });
  rank.resize(static_cast<size_t>(cap));
  std::vector<int> keep;
  for (const Ranked& r : rank) keep.push_back(r.index);
  // The binary search below needs ascending indexes, while rank is ordered by length.
  std::sort(keep.begin(), keep.end());
  auto out = std::make_shared<normalize::NormalizedDocument>();
  // Everything but the paragraphs is carried over unchanged, so the full text, sections and
  // excluded counts still describe the uncut document. A new field of NormalizedDocument has to be
  // copied here as well.
  out->DocID = doc->DocID;
  out->FullText = doc->FullText;
  out->Sections = doc->Sections;
  out->BlockSegMap = doc->BlockSegMap;
  out->SourceFormat = doc->SourceFormat;
  out->StructureCapability = doc->StructureCapability;
  out->StructureNote = doc->StructureNote;
  out->TenderExcludedCount = doc->TenderExcludedCount;
  out->ConfigExcludedCount = doc->ConfigExcludedCount;
  out->IndexExcludedCount = doc->IndexExcludedCount;
  out->TableRowViews = doc->TableRowViews;
  // Pointers into doc->Paragraphs, kept valid by the shared pointer held in doc; only the chosen
  // paragraphs are copied, after sorting.
  std::vector<const normalize::Paragraph*> chosen;
  for (const normalize::Paragraph& p : doc->Paragraphs) {
    if (p.IsHeading || std::binary_search(keep.begin(), keep.end(), p.Index)) chosen.push_back(&p);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const normalize::Paragraph* x, const normalize::Paragraph* y) { return x->Index < y->Index; });
  for (const normalize::Paragraph* p : chosen) out->Paragraphs.push_back(*p);
  return out;
}

}  // namespace tendra::similarity
