// Evidence tiers of matches: every match the pick and the table-row merge keep
// gets its tier ("red", "orange", "blue" or none), reason codes and scale
// ("chapter" for headings, "paragraph" otherwise); matches below the
// minimum-overlap gate or without any evidence are dropped. Also marks exact
// literals. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr const char* kScaleChapter = "chapter";
inline constexpr const char* kScaleParagraph = "paragraph";
inline constexpr const char* kReasonChapterHeading = "feat.chapter_heading";
inline constexpr const char* kReasonFingerprintHint = "fingerprint:hint";

struct ClassifiedEvidence {
  std::string Tier;
  std::optional<MatchEvidence> Evidence;  // none exactly when Tier is empty
};

// The tier of two raw texts by the minimum overlap (8 when not positive):
// identical compare-clean texts of at least minN non-space runes are "red"
// ("exact:" N); different ones take the band of their longest effective anchor
// ("anchor:" N). Coverage, the blue boundary test and sentence scope play no
// part.
ClassifiedEvidence ClassifyEvidenceByMinOverlap(std::string_view a, std::string_view b, int minOverlap);

// The match with its tier, evidence and scale set by the first rule that
// applies: heading, fingerprint hint, dual evidence, table cell, or by minimum
// overlap.
SegmentMatch annotateEvidenceTier(int minOverlap, SegmentMatch m);
// Annotates every match and keeps, in order, those at or above the gate that
// carry evidence (a tier, a heading, a winnow score or dual evidence). Each
// match is annotated on its own, so runs of them may spread over `threads`
// threads; the list is the same.
std::vector<SegmentMatch> annotateEvidenceTierSlice(int minOverlap, std::vector<SegmentMatch> matches,
                                                    int threads = 1);

// True when the match shows too little shared text for minN (8 when not
// positive); never for headings and fingerprint hints.
bool evidenceBelowMinGate(int minN, const SegmentMatch& m);

// Sets IsExactLiteral when both texts are non-empty and the same literal; never
// clears it.
SegmentMatch annotateExactLiteral(SegmentMatch m);
// annotateExactLiteral of every match, runs of them on up to `threads` threads.
void annotateExactLiterals(std::vector<SegmentMatch>& matches, int threads = 1);

}  // namespace tendra::similarity
