// Where a sentence hit lies in each paragraph's display text (its text with
// leftover Word markup stripped), so the reading panes can mark it. The overlap
// preview (or, without one, the sentence text) is sought on the compare forms
// first and mapped back to display runes; the sentence's position in the
// paragraph picks the right occurrence when the same words occur twice.
//
// Spans are half-open rune offsets. Pure functions over any text; a hit that
// cannot be placed keeps its previous offsets. Safe on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/myers_runs.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

std::vector<SentenceHit> EnrichSentenceHitOffsets(const std::vector<SentenceHit>& hits,
                                                  const normalize::Paragraph& a, const normalize::Paragraph& b);

std::optional<RuneSpan> SentenceHitLocalSpan(int sentenceIndex, std::string_view overlapPreview,
                                                  std::string_view sentenceText, const normalize::Paragraph& p);

// ---- helpers, exposed for their tests ----------------------------------------------------

std::optional<RuneSpan> locateNeedleViaCompareMap(std::string_view display, std::string_view needle,
                                                       int sentenceIndex, const normalize::Paragraph& p);
// The first exact occurrence of needle in text at or after rune from.
std::optional<RuneSpan> findRuneRange(std::u32string_view text, std::u32string_view needle, size_t from = 0);
// From the smallest to the largest mapped display position of [start, end).
std::optional<RuneSpan> mapCompareRangeToDisplay(const std::vector<int>& compareToDisplay, int start, int end);
// Runes of the stripped sentence texts before sentence sentenceIndex.
int sentenceRuneOffset(int sentenceIndex, const normalize::Paragraph& p);

}  // namespace tendra::similarity
