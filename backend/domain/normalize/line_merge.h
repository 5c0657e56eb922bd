// Repair of layout line breaks before paragraphs are built:
// CoalesceSoftLineBreaks joins the lines of one text unless a sentence ends or
// the text has grown past 80 runes; MergeIncompleteLinePages appends a text page
// to the one before it when that one stops in mid-sentence, within page, piece
// and length limits that are tighter for PDF text.
//
// Two rules differ from a plain reading of the page stream, on purpose: a page
// repeating the pending text is dropped only when neither is a table-cell page
// (equal neighbouring cells such as "是" are real content), and pages are never
// merged across an exclusion boundary (an excluded page would otherwise mark the
// bidder's own pending text as excluded).
//
// Pure apart from one diagnostics event per PDF merge; the input is not changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

inline constexpr int kSoftBreakKeepRunes = 80;
inline constexpr int kRepeatLineMaxRunes = 80;
inline constexpr int kMergeMaxRunes = 2000;
inline constexpr int kMergeMaxRunesPDF = 160;
inline constexpr int kMergeMaxPieces = 3;     // receiving id must have fewer pieces
inline constexpr int kMergeMaxPiecesPDF = 2;

std::string CoalesceSoftLineBreaks(std::string_view text);
// The trimmed text is not empty and ends with . ! ? ; 。 ！ ？ ；
bool EndsWithSentenceTerminator(std::string_view text);
std::vector<TextPage> MergeIncompleteLinePages(const std::vector<TextPage>& pages);

// CR LF and lone CR become LF.
std::string normalizeNewlines(std::string_view text);
bool isPDFTextPage(const TextPage& p);
bool isTableTextPage(const TextPage& p);
// Number of "+"-separated parts; an empty id counts one.
int mergedBlockPartCount(std::string_view blockId);

}  // namespace tendra::normalize
