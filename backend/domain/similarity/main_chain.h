// The paragraphs the main chain indexes, and the last touches of a pair's match
// list that run whether or not the table-row channel does: difference spans for
// matches that lack them, and the red tier for matches whose two texts are the
// same.
//
// Functions over one pair's lists, on one thread unless told how many. A match's AnchorEvidence is
// shared: writing into it changes every copy of the match that holds it.
#pragma once

#include <span>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr const char* kReasonExactRed = "exact:red";

// Whether each paragraph is compared (normalize::SkipCompareParagraph says
// no), the test spread over `threads` threads.
std::vector<char> ComparedFlags(std::span<const normalize::Paragraph> paragraphs, int threads);
// The paragraphs normalize::ComparableParagraphs keeps, in order, as pointers
// into the list (a pair reads them, and copies would cost it more than the
// test), the test spread over `threads` threads.
std::vector<const normalize::Paragraph*> ComparableParagraphsOn(const std::vector<normalize::Paragraph>& paragraphs,
                                                                int threads);
// The comparable paragraphs that are not table cells, in order.
std::vector<normalize::Paragraph> paragraphsForMainChain(const std::vector<normalize::Paragraph>& paragraphs,
                                                         int threads = 1);

// Sets the compare-clean difference spans of every match that has none, two
// different non-empty texts, and dual, table-cell, table-row or short-exact
// evidence (or an AnchorEvidence); creates the evidence record when needed.
void AttachDiffStructGlobal(std::vector<SegmentMatch>& matches);

// Raises to "red" (evidence reason "exact:red") every non-heading match whose
// texts are byte-identical with at least minN runes (8 when below 1), and,
// when the text holds white space, at least minN runes in its compare-clean
// form. Returns the list.
std::vector<SegmentMatch>& enforceExactRedFinal(int minN, std::vector<SegmentMatch>& matches);

}  // namespace tendra::similarity
