// Small judgements about two matched texts: the passage they share (a preview of
// at most 120 runes plus "…", and its length in runes), how many character
// 3-grams they share, whether a picked paragraph pair or a heading pair is strong
// enough to keep, and whether a long pair is near enough to identical to be
// painted whole ("exact") or nearly whole ("approx").
//
// Shared passages come from the equal runs of the time-limited rune diff (see
// exact_runs.h). Pure functions over UTF-8 text; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "backend/domain/similarity/paragraph_score.h"

namespace tendra::similarity {

inline constexpr int kOverlapPreviewRunes = 120;

struct OverlapResult {
  std::string Preview;  // trimmed, at most 120 runes plus "…"
  int Runes = 0;        // length of the shared passage
  int Shared = 0;       // distinct character 3-grams both texts have
  bool operator==(const OverlapResult&) const = default;
};

// On the texts as displayed; a display overlap under 10 runes gives way to a
// longer one of the compare forms. Shared is 0 for a display result.
OverlapResult ExtractDisplayMatchOverlap(std::string_view a, std::string_view b);
// On the compare forms of both texts.
OverlapResult ExtractMatchOverlap(std::string_view a, std::string_view b);
// The same of two compare forms prepared once (see makeScoreText).
OverlapResult matchOverlapPrepared(const ScoreText& a, const ScoreText& b);

// Whether a picked paragraph match stays: an overlap of at least floor (20 when
// not positive) runes, or 15 shared 3-grams, or score 0.85 with an overlap of
// at least max(12, floor) (12 when floor is not positive).
bool QualifySegmentMatchWithFloor(std::string_view a, std::string_view b, int floor, double score);
// Whether two headings count as a match.
bool QualifyHeadingPair(std::string_view a, std::string_view b, double score);
// "exact", "approx" or "".
std::string NearExactPaintMode(std::string_view a, std::string_view b, double score);

// Two different, non-empty compare-clean texts one of which contains the other,
// with a rune length ratio outside [0.6, 1.4].
bool isAsymmetricContainment(std::string_view cleanA, std::string_view cleanB);

struct CoverageAndDiff {
  int Diff = 0;           // runes not in the common subsequence, both sides
  double Coverage = 0.0;  // 2 x common runes / (runes of A + runes of B)
};
CoverageAndDiff nearExactCoverageAndDiff(std::u32string_view a, std::u32string_view b);

// Sum of the A lengths of all equal runs.
int lcsRuneLen(std::u32string_view a, std::u32string_view b);
int sharedShingleCount(std::string_view a, std::string_view b);
// The longest equal run, as the runes of A it covers (the first of equal length).
std::u32string longestCommonSubstring(std::u32string_view a, std::u32string_view b);
// The longest window of the shorter text that occurs in the other, grown from a
// shared 3-gram; the shorter text itself when it has fewer than 3 runes.
std::u32string overlapPreviewFromShingles(std::u32string_view a, std::u32string_view b);
std::string trimOverlapPreview(std::string_view text);

}  // namespace tendra::similarity
