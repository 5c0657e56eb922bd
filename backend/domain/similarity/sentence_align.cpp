/*
 * Compares two texts sentence by sentence and turns the aligned sentences into hits and a score.
 * SentenceUnitsForAlign cuts each text into units, and MatchAndAlignSentencesCached scores every
 * unit pair, keeps those with enough overlap and lets AlignSegments choose among them.
 * TrySentenceAlignedParagraphMatchCached wraps the hits in a paragraph match, while
 * ExtractSentenceHits returns them bare and works without a cache. Inside the alignment, segment
 * indexes are unit positions; only the finished paragraph match carries paragraph indexes.
 */
#include "backend/domain/similarity/sentence_align.h"

#include <algorithm>
#include <map>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/normalize/line_merge.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

// Sentence terminators are absent because these breaks are tried only after splitting by sentence
// has failed to give two units.
bool isLooseBreak(char32_t r) { return r == U',' || r == U'、' || r == U'，'; }

// Trimmed non-empty lines of the text as given.
std::vector<std::string> nonEmptyLines(std::string_view text) {
  // The lines are returned as copies because the views point into the local normalized string.
  std::vector<std::string> lines;
  const std::string normalized = normalize::normalizeNewlines(text);
  for (std::string_view line : text::Split(normalized, "\n")) {
    const std::string_view t = text::TrimSpace(line);
    if (!t.empty()) lines.emplace_back(t);
  }
  return lines;
}

size_t joinedRunes(const std::vector<std::string>& units) {
  size_t n = 0;
  for (const std::string& u : units) n += utf8::RuneCount(u);
  return n;
}

}  // namespace

// The whole text is walked even after a hit; the flag only skips further tests. Empty text gives
// false.
bool hasLetterOrDigit(std::string_view text) {
  bool found = false;
  utf8::ForEachRune(text, [&](char32_t r, size_t, size_t) {
    if (!found && (unicode::IsLetter(r) || unicode::IsDecimalDigit(r))) found = true;
  });
  return found;
}

// Trimmed lines are joined with nothing between them until one ends in a terminator: "甲乙", "丙丁。",
// "戊己" become "甲乙丙丁。" and "戊己".
std::vector<std::string> coalesceLinesToSentences(const std::vector<std::string>& lines) {
  std::vector<std::string> units;
  std::string buf;
  const auto emit = [&] {
    // The view points into buf, so the unit must be copied out before buf is cleared.
    const std::string_view t = text::TrimSpace(buf);
    if (!t.empty()) units.emplace_back(t);
    buf.clear();
  };
  for (const std::string& line : lines) {
    const std::string_view t = text::TrimSpace(line);
    if (t.empty()) continue;
    buf += t;
    if (normalize::EndsWithSentenceTerminator(t)) emit();
  }
  // Flushes a last sentence that has no terminator.
  emit();
  // A single unit means that joining found no usable boundary. The empty result sends
  // SentenceUnitsForAlign back to the raw lines.
  if (units.size() <= 1) return {};
  // Both conditions must hold, so a short "12" stays while a short rule such as "----" goes.
  std::erase_if(units, [](const std::string& u) {
    return utf8::RuneCount(u) < static_cast<size_t>(kSentenceUnitMinRunes) && !hasLetterOrDigit(u);
  });
  if (units.size() < 2) return {};
  return units;
}

// Commas cut the text only once 8 runes have gathered, the comma included, and it stays at the end
// of its piece. In "甲，乙丙丁戊己庚，辛" the comma at rune 2 is passed over and the one at rune 9 cuts,
// leaving "辛" as the tail.
std::vector<std::string> splitCrossFormatLooseUnits(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (t.empty()) return {};
  std::vector<std::string> units;
  std::string buf;
  size_t bufRunes = 0;
  const auto emit = [&] {
    const std::string_view piece = text::TrimSpace(buf);
    if (!piece.empty()) units.emplace_back(piece);
    buf.clear();
    bufRunes = 0;
  };
  utf8::ForEachRune(t, [&](char32_t r, size_t off, size_t width) {
    buf.append(t.substr(off, width));
    ++bufRunes;
    if (isLooseBreak(r) && bufRunes >= static_cast<size_t>(kSentenceUnitMinRunes)) emit();
  });
  emit();
  if (units.size() <= 1) return {};
  // The length limit is 4 here, not 8. Dropping pieces can leave one unit or none, so the caller
  // checks the size again.
  std::erase_if(units, [](const std::string& u) {
    return utf8::RuneCount(u) < static_cast<size_t>(kLooseUnitMinRunes) && !hasLetterOrDigit(u);
  });
  return units;
}

std::vector<std::string> SentenceUnitsForAlign(std::string_view text, bool crossFormat) {
  // A same-format pair takes the sentence split as it is, even with fewer than two units, which
  // then rules alignment out.
  if (!crossFormat) return normalize::SplitSentencesMin(text, kSentenceUnitMinRunes);
  const std::string softened = normalize::CoalesceSoftLineBreaks(text);
  std::vector<std::string> units = normalize::SplitSentencesMin(softened, kSentenceUnitMinRunes);
  // Two units are the least that alignment accepts, so anything less moves on to the next
  // fallback.
  if (units.size() >= 2) return units;

  // Lines come from the original text, since softening may already have joined them.
  std::vector<std::string> lines = nonEmptyLines(text);
  if (lines.size() > 1) {
    std::vector<std::string> joined = coalesceLinesToSentences(lines);
    // When joining fails, the lines stand as units unfiltered, short ones included.
    return joined.size() >= 2 ? joined : lines;
  }
  std::vector<std::string> loose = splitCrossFormatLooseUnits(softened);
  if (loose.size() > 1) return loose;
  if (units.size() == 1) return units;
  const std::string_view t = text::TrimSpace(softened);
  if (t.empty()) return {};
  // Reached when the splitter gave nothing for a text that is not blank: the whole text becomes
  // the one unit.
  return {std::string(t)};
}

bool ShouldAlignBySentence(std::string_view textA, std::string_view textB, const std::vector<std::string>& unitsA,
                           const std::vector<std::string>& unitsB) {
  const size_t minRunes = static_cast<size_t>(kSentenceAlignMinTextRunes);
  return unitsA.size() >= 2 && unitsB.size() >= 2 && utf8::RuneCountUpTo(textA, minRunes) >= minRunes &&
         utf8::RuneCountUpTo(textB, minRunes) >= minRunes;
}

namespace {

// Either limit is enough: an overlap of 11 runes still qualifies with 8 shared shingles.
bool qualifies(const OverlapResult& o) {
  return o.Runes >= kSentenceQualifyOverlapRunes || o.Shared >= kSentenceQualifySharedShingles;
}

}  // namespace

bool QualifySentenceMatch(std::string_view unitA, std::string_view unitB) {
  return qualifies(ExtractMatchOverlap(unitA, unitB));
}

// Work grows with the product of the two unit counts, so all cleaning happens before the pair
// loop. Hits come out in the order AlignSegments returns them, and none are returned when no pair
// passes both tests.
std::vector<SentenceHit> MatchAndAlignSentencesCached(const std::vector<std::string>& unitsA,
                                                      const std::vector<std::string>& unitsB, bool crossFormat,
                                                      CleanTextCache* cache, double threshold) {
  if (threshold <= 0) threshold = 0.25;
  // Every unit meets every unit of the other side: clean it and build its
  // grams once. The overlap test reads the plain compare form, which a cache
  // entry normally equals.
  struct Unit {
    ScoreText score;
    // Filled only when a cache is in use and its form differs from the plain one. Otherwise the
    // overlap test reads the same prepared text as the score.
    std::optional<ScoreText> overlap;  // when the cached form differs
    const ScoreText& forOverlap() const { return overlap ? *overlap : score; }
  };
  const auto prepare = [&](const std::vector<std::string>& units) {
    std::vector<Unit> out;
    out.reserve(units.size());
    for (const std::string& u : units) {
      Unit p{makeScoreText(cleanPlainCached(u, cache)), std::nullopt};
      if (cache != nullptr) {
        std::string plain = CompareClean(u);
        if (plain != p.score.clean) p.overlap = makeScoreText(std::move(plain));
      }
      out.push_back(std::move(p));
    }
    return out;
  };
  const std::vector<Unit> preparedA = prepare(unitsA);
  const std::vector<Unit> preparedB = prepare(unitsB);
  std::vector<SegmentMatch> candidates;
  std::map<std::pair<int, int>, std::string> previews;  // of the candidates, for their hits
  for (size_t i = 0; i < unitsA.size(); ++i) {
    for (size_t k = 0; k < unitsB.size(); ++k) {
      // The score test comes first, so the overlap is computed only for pairs that reach the
      // threshold.
      const ParagraphScore s = compareParagraphScorePrepared(preparedA[i].score, preparedB[k].score, crossFormat, threshold);
      if (!s.ok) continue;
      OverlapResult o = matchOverlapPrepared(preparedA[i].forOverlap(), preparedB[k].forOverlap());
      if (!qualifies(o)) continue;
      // A SegmentMatch is borrowed here so that AlignSegments can work on units; its indexes are
      // positions in unitsA and unitsB.
      SegmentMatch m;
      m.SegAIndex = static_cast<int>(i);
      m.SegBIndex = static_cast<int>(k);
      m.Score = m.NgramScore = s.score;
      m.TextA = unitsA[i];
      m.TextB = unitsB[k];
      // The preview is stored under the index pair because the match itself does not carry it. The
      // indexes must be read before m is moved on the next line.
      previews.emplace(std::pair{m.SegAIndex, m.SegBIndex}, std::move(o.Preview));
      candidates.push_back(std::move(m));
    }
  }
  std::vector<SentenceHit> hits;
  for (const SegmentMatch& m : AlignSegments(candidates)) {
    SentenceHit h;
    h.SentAIndex = m.SegAIndex;
    h.SentBIndex = m.SegBIndex;
    h.Score = m.Score;
    h.TextA = m.TextA;
    h.TextB = m.TextB;
    // at() throws on an unknown key, so this relies on AlignSegments returning only pairs it was
    // given.
    h.OverlapPreview = previews.at({m.SegAIndex, m.SegBIndex});
    hits.push_back(std::move(h));
  }
  return hits;
}

// Hits of 0.9 and 0.7 have mean 0.8; with 3 and 4 units the share is 2/3, giving about 0.53. A
// base score of 0.3 is raised to that, and one of 0.6 stays. The result never falls below
// baseScore, and the inner max keeps the division from meeting zero.
double sentenceAlignedScore(const std::vector<SentenceHit>& hits, size_t unitsA, size_t unitsB, double baseScore) {
  if (hits.empty()) return baseScore;
  double sum = 0;
  for (const SentenceHit& h : hits) sum += h.Score;
  const double mean = sum / static_cast<double>(hits.size());
  const double ratio =
      std::min(1.0, static_cast<double>(hits.size()) / static_cast<double>(std::max<size_t>(1, std::min(unitsA, unitsB))));
  return std::max(baseScore, mean * ratio);
}

std::optional<SegmentMatch> TrySentenceAlignedParagraphMatchCached(const normalize::Paragraph& a,
                                                                   const normalize::Paragraph& b, bool crossFormat,
                                                                   CleanTextCache* cache, double threshold,
                                                                   double baseScore) {
  const std::vector<std::string> unitsA = SentenceUnitsForAlign(a.Text, crossFormat);
  const std::vector<std::string> unitsB = SentenceUnitsForAlign(b.Text, crossFormat);
  const size_t minRunes = static_cast<size_t>(kSentenceAlignMinTextRunes);
  // A cross-format pair can also qualify by the total length of its units, which may differ from
  // that of the raw text.
  const bool applies = ShouldAlignBySentence(a.Text, b.Text, unitsA, unitsB) ||
                       (crossFormat && unitsA.size() > 1 && unitsB.size() > 1 && joinedRunes(unitsA) >= minRunes &&
                        joinedRunes(unitsB) >= minRunes);
  if (!applies) return std::nullopt;
  std::vector<SentenceHit> hits = MatchAndAlignSentencesCached(unitsA, unitsB, crossFormat, cache, threshold);
  // Without hits there is no match at all, rather than one that carries only baseScore.
  if (hits.empty()) return std::nullopt;
  SegmentMatch m;
  m.SegAIndex = a.Index;
  m.SegBIndex = b.Index;
  // The score has to be computed before the hits are moved into the match below.
  m.Score = m.NgramScore = sentenceAlignedScore(hits, unitsA.size(), unitsB.size(), baseScore);
  m.TextA = a.Text;
  m.TextB = b.Text;
  m.SentenceHits = std::move(hits);
  return m;
}

std::vector<SentenceHit> ExtractSentenceHits(std::string_view textA, std::string_view textB, bool crossFormat,
                                             double threshold) {
  const std::vector<std::string> unitsA = SentenceUnitsForAlign(textA, crossFormat);
  const std::vector<std::string> unitsB = SentenceUnitsForAlign(textB, crossFormat);
  // Unlike the paragraph match above, a cross-format pair needs no minimum length here: two units
  // on each side are enough, even in texts under 48 runes.
  const bool applies = ShouldAlignBySentence(textA, textB, unitsA, unitsB) ||
                       (crossFormat && unitsA.size() > 1 && unitsB.size() > 1);
  if (!applies) return {};
  return MatchAndAlignSentencesCached(unitsA, unitsB, crossFormat, nullptr, threshold);
}

}  // namespace tendra::similarity
