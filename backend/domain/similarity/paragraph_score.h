// Paragraph pair scoring and the match limit. The score says how alike two
// short texts (headings, sentences) are, robust against one text being a
// fragment of the other and against the different line breaking of PDF text;
// the limit cuts a very long document down to its longest comparable
// paragraphs so that the cost of one pair stays bounded.
//
// Rune counts count Unicode code points of the compare-clean texts. The
// clean-text cache belongs to one pair and one thread; everything else is a
// pure function.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backend/domain/normalize/model.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::similarity {

// Raw text -> compare-clean text, for the paragraph scores of one pair.
using CleanTextCache = std::unordered_map<std::string, std::string>;

// The compare-clean form of text, from the cache when present (and stored
// there otherwise); cache may be null.
std::string cleanPlainCached(std::string_view text, CleanTextCache* cache);

struct ParagraphScore {
  bool ok = false;
  double score = 0;
  bool operator==(const ParagraphScore&) const = default;
};

// A compare-clean text with the runes and 3-gram keys its scores read, built
// once where one text is scored against many.
struct ScoreText {
  std::string clean;
  std::u32string runes;
  ngram::TrigramKeys grams;
};
ScoreText makeScoreText(std::string clean);

// Whether two texts count as the same paragraph at threshold x (0.25 when 0 or
// less), and their score: verbatim containment first, then character 3-gram
// Jaccard, overlap and best window overlap against 0.85 x. A cross-format pair
// of similar lengths (ratio >= 0.55) is judged by its Jaccard alone.
ParagraphScore compareParagraphScoreCached(std::string_view a, std::string_view b, bool crossFormat,
                                           CleanTextCache* cache, double x);
// The same score of two prepared texts.
ParagraphScore compareParagraphScorePrepared(const ScoreText& a, const ScoreText& b, bool crossFormat, double x);

// The shorter clean text (B when it has fewer runes, else A) of at least 6 runes
// found verbatim in the longer: score c = its share of the longer's runes, ok
// when c >= 0.55, or c >= 0.35 with at least 12 runes, or c >= x.
ParagraphScore crossFormatSubstringScore(std::string_view cleanA, std::string_view cleanB, double x);

// The best n-gram overlap of the shorter text (A on a tie) against windows of
// its own length sliding over the longer (step 1 up to 60 runes, else a sixth
// of its length), stopping early at 0.95.
double bestSubstringOverlap(std::string_view cleanA, std::string_view cleanB, int n);

// The document cut to its headings plus its `cap` longest comparable body
// paragraphs (those meeting the comparable minimum of minN; equal lengths by
// lower Index), in Index order; the document itself when it is null, cap <= 0
// or it has no more such paragraphs than cap. The input is never changed.
std::shared_ptr<const normalize::NormalizedDocument> limitNormalizedForMatch(
    int minN, std::shared_ptr<const normalize::NormalizedDocument> doc, int cap);

}  // namespace tendra::similarity
