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
// Every join of two pieces of text puts no separator between them, except a
// blank where a digit would follow a digit: PDF table cells and wrapped numbers
// arrive as separate lines ("1,250.00", "37,500.00") and must not fuse into one
// number.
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
// pdfParagraphs: the PDF pages hold whole paragraphs, rebuilt by the reader from
// the layout (lines, columns and page ends already joined), so they merge within
// the limits of the other formats, as the paragraphs of the DOCX they were
// printed from do; without it a PDF page is a line or a piece of one.
std::vector<TextPage> MergeIncompleteLinePages(const std::vector<TextPage>& pages, bool pdfParagraphs = false);

// Appends piece to text directly, or after one blank when text ends with a
// decimal digit and piece starts with one.
void appendJoinedPiece(std::string& text, std::string_view piece);
// Appends the (trimmed) text of page to into with appendJoinedPiece and takes
// its ids: BlockID composed of both, SourceParseBlockID the page's when into has
// none, composed when both differ. Every other field of into stays as it is.
void absorbContinuationPage(TextPage& into, const TextPage& page);
// Both pages are kept, or both are excluded with the same marks and reason.
bool sameExclusionSide(const TextPage& a, const TextPage& b);

// CR LF and lone CR become LF.
std::string normalizeNewlines(std::string_view text);
bool isPDFTextPage(const TextPage& p);
bool isTableTextPage(const TextPage& p);
// Number of "+"-separated parts; an empty id counts one.
int mergedBlockPartCount(std::string_view blockId);

}  // namespace tendra::normalize
