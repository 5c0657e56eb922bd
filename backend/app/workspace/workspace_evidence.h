// The evidence stages of the display projection: the highlight level kept in
// step with the evidence tier, one display row per kept sentence block ("#sent"
// ids), the chapter scale of a same-level heading pair, the evidence class of
// every match (block kind, body range, sentence and equal spans, and for body
// matches the difference spans), and the clusters of neighbouring matches.
//
// Equal and sentence spans count CleanRune (the compare-clean form of the
// match's display text); equal display spans and difference display offsets
// count DisplayRune. Nothing fails: stored JSON that does not parse is replaced
// by what the texts give, and a clean span that does not map is dropped (equal
// spans) or shown as -1/-1 (difference spans). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/evidence_class.h"
#include "backend/domain/similarity/myers_runs.h"

namespace tendra::app {

inline constexpr std::string_view kScaleChapter = "chapter";
inline constexpr std::string_view kScaleSentence = "sentence";
inline constexpr std::string_view kSentenceRowMarker = "#sent";

// Some reason code of the evidence equals or starts with prefix.
bool containsReasonCodeDTO(const std::optional<MatchEvidenceDTO>& evidence, std::string_view prefix);

// The match alone, or one row per kept sentence block in its place. A match
// set aside as tender text stays whole.
std::vector<MatchAnchorDTO> projectSentenceTierRows(int minOverlap, const MatchAnchorDTO& match);
// The block index after the last "#sent" of id; 0 without one or for anything
// but a non-negative decimal number.
int sentenceBlockIndex(std::string_view id);
// "chapter" when both paragraphs exist and are headings of the same level.
std::string headingPairScale(const std::vector<normalize::Paragraph>& paragraphsA,
                             const std::vector<normalize::Paragraph>& paragraphsB, int aIndex, int bIndex);

void reclassifyEvidenceTiers(std::vector<MatchAnchorDTO>& matches);
void attachEvidenceClasses(int minOverlap, std::vector<MatchAnchorDTO>& matches,
                           const std::vector<normalize::Paragraph>& paragraphsA, bool wantDiff,
                           const std::vector<normalize::Paragraph>& paragraphsB);

std::vector<EvidenceRuneSpanDTO> mapEqualSpansToDisplay(std::string_view displayText,
                                                        const std::vector<EvidenceRuneSpanDTO>& cleanSpans);
std::vector<DiffSpanDTO> mapClassifiedDiffs(std::string_view textA, std::string_view textB,
                                            const std::vector<similarity::DiffSpan>& cleanSpans);

// "clusterId" "b0", "b1", ... and "clusterSize" over matches in final order.
void assignMatchBlocks(std::vector<MatchAnchorDTO>& matches);

}  // namespace tendra::app
