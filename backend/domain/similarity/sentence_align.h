// Sentence alignment: long paragraphs that share several sentences but not as a
// whole are matched sentence by sentence. Each paragraph is cut into sentence
// units, every unit of A is scored against every unit of B with the paragraph
// score, qualifying unit pairs are aligned one to one in order, and the aligned
// pairs become the sentence hits of the match.
//
// A PDF paragraph of a cross-format pair may carry hard line breaks and lack
// sentence punctuation, so its units are found through fallbacks: softened
// lines, then the lines themselves, then comma-separated pieces. Unit indexes
// count from 0; hit offsets are left 0 (EnrichSentenceHitOffsets fills them).
// Pure functions over any text; the clean-text cache belongs to one pair and
// one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr int kSentenceUnitMinRunes = 8;
inline constexpr int kSentenceAlignMinTextRunes = 48;
inline constexpr int kSentenceQualifyOverlapRunes = 12;
inline constexpr int kSentenceQualifySharedShingles = 8;
inline constexpr int kLooseUnitMinRunes = 4;

std::vector<std::string> SentenceUnitsForAlign(std::string_view text, bool crossFormat);

// Both unit lists have two or more units and both texts 48 runes or more.
bool ShouldAlignBySentence(std::string_view textA, std::string_view textB, const std::vector<std::string>& unitsA,
                           const std::vector<std::string>& unitsB);

// An overlap of at least 12 runes, or at least 8 shared 3-rune shingles.
bool QualifySentenceMatch(std::string_view unitA, std::string_view unitB);

// The aligned hits of two unit lists at the threshold (0.25 when not positive);
// cache may be null.
std::vector<SentenceHit> MatchAndAlignSentencesCached(const std::vector<std::string>& unitsA,
                                                      const std::vector<std::string>& unitsB, bool crossFormat,
                                                      CleanTextCache* cache, double threshold);

// The sentence-aligned match of two paragraphs whose plain score failed, scored
// as the larger of baseScore and the mean hit score times the share of aligned
// units; none when alignment does not apply or aligns nothing.
std::optional<SegmentMatch> TrySentenceAlignedParagraphMatchCached(const normalize::Paragraph& a,
                                                                   const normalize::Paragraph& b, bool crossFormat,
                                                                   CleanTextCache* cache, double threshold,
                                                                   double baseScore);

// The hits of a stored match, recomputed from its two texts.
std::vector<SentenceHit> ExtractSentenceHits(std::string_view textA, std::string_view textB, bool crossFormat,
                                             double threshold);

// ---- helpers, exposed for their tests ----------------------------------------------------

std::vector<std::string> splitCrossFormatLooseUnits(std::string_view text);
// The lines joined up to each sentence terminator; none unless two or more
// units are left once short units without letters or digits are dropped.
std::vector<std::string> coalesceLinesToSentences(const std::vector<std::string>& lines);
bool hasLetterOrDigit(std::string_view text);
// The larger of baseScore and mean hit score x min(1, hits / max(1, smaller unit count)).
double sentenceAlignedScore(const std::vector<SentenceHit>& hits, size_t unitsA, size_t unitsB, double baseScore);

}  // namespace tendra::similarity
