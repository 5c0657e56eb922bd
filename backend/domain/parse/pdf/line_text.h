// Line-level text helpers that both PDF engine paths, the document finalisation
// and the printed page labels share: block typing of a line, the TOC entry test,
// normalisation of extracted text, noise and page-marker tests, dot-leader
// stripping, and the joining of a row's positioned fragments into one line.
//
// Conventions: to trim is to remove Unicode white space at both ends (U+3000 and
// U+00A0 included); lengths count runes (code points); a digit is any Unicode
// decimal digit unless "ASCII digit" is said. Pure functions, no state beyond
// patterns compiled once on first use: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::parse::pdf {

// One positioned text fragment of a row.
struct rowFragment {
  std::string S;  // text
  double X = 0;   // left edge, points
  double W = 0;   // width, points; 0 or less means unknown
};

// "table", "list", "heading" or "paragraph" for a block's text.
BlockType ClassifyPDFBlockType(std::string_view text);

// Whether the text (a line or a block) is a TOC entry: its first line is the
// catalog heading or a strong-evidence TOC line, or any of its lines is the latter.
bool IsPDFTOCEntry(std::string_view text);

// Two or more lines, two of which hold more than one tab or more than one "|".
bool looksLikePDFTable(std::string_view text);
// Short chapter, numbered and catalog headings ("第一章 总则", "一、…", "1、…", "目录").
bool isPDFHeadingLine(std::string_view text);
// Numbered ("1.", "1)", "1、"), bracketed ("（1）") and bulleted ("- ", "• ") lines.
bool isPDFListLine(std::string_view text);
// "目录", "contents" or "table of contents", case ignored.
bool isCatalogHeading(std::string_view text);
// Empty, page markers, footer and pure-number lines, and texts of at most 4 runes
// (the catalog heading excepted).
bool isNoisePDFParagraph(std::string_view text);
// A line as isNoisePDFParagraph judges it, except that a short line that belongs
// to a paragraph of several lines (inParagraph) is the end of a wrapped paragraph
// ("…验收条" / "件。"), not noise; page markers, footers and pure numbers stay
// noise wherever they stand.
bool isNoisePDFLine(std::string_view text, bool inParagraph);

// A positioned line as the primary reader gives it (y grows upwards).
struct PositionedLine {
  std::string_view text;
  double x = 0, y = 0, size = 0;
};
// Whether line continues prev, the line read just before it on the same page, as
// the wrapped rest of one paragraph that the reader put in a block of its own:
// prev holds at least kWrapMinRunes runes and ends no sentence or clause, and
// line starts no further right than prev, in the same font size (a point of
// slack), less than two line heights (2 x size) below it, or, when line ends a
// sentence or clause, no further below it than lineGap: the page's usual gap
// between lines of that size with its slack, for text set at double or wider
// line spacing (0 when unknown).
inline constexpr size_t kWrapMinRunes = 20;
bool continuesWrappedLine(const PositionedLine& prev, const PositionedLine& line, double lineGap = 0);
// Empty, "N/M" with 1 to 4 ASCII digits each, or at most 6 bytes of digits and "/".
bool isPDFPageMarker(std::string_view text);
// Every rune is "/" or a digit (true for the empty text).
bool onlyDigitsAndSlash(std::string_view text);

// The trimmed text before the first line feed (the whole trimmed text without one).
std::string firstLine(std::string_view text);
// Joins words hyphenated at a line end, unifies CRLF, trims every line and drops
// empty ones.
std::string normalizePDFText(std::string_view text);
// Removes runs of three or more full stops, then a two-dot leader with its page
// number at the line end; trims.
std::string stripPDFLineNoise(std::string_view text);
// The run of trailing ASCII digits of a text of at least two runes, else "".
std::string trailingPageFromTOCLine(std::string_view text);

// The fragments in the given order, a blank between two when the gap after the
// farthest right edge so far exceeds 1.5 points; trimmed.
std::string joinRowFragments(const std::vector<rowFragment>& fragments);
// w when above 0, else 3.5 points per rune of s, at least 4.
double fragmentWidth(std::string_view s, double x, double w);

}  // namespace tendra::parse::pdf
