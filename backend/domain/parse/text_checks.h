// Small pure text checks shared by the parsers, the structure pass and the
// normaliser: table-of-contents evidence, footer and page-number lines, Word field
// residue, and leftover WordprocessingML markup. None fails or keeps state; the
// patterns are compiled once and shared read-only, so every function is safe to
// call from several threads at once. Runes are Unicode code points; a digit is a
// Unicode decimal digit (full-width digits count), a letter a Unicode letter.
#pragma once

#include <string>
#include <string_view>

namespace tendra::parse {

// ---- TOC evidence --------------------------------------------------------------

// A TOC line by strong evidence: the catalog title, or a leader run, a trailing
// page token and a title body together (footer lines excluded).
bool IsEvidenceTOCLine(std::string_view text);
// A possible PDF TOC line printed page number first (footer lines excluded).
bool IsWeakPDFTOCCandidate(std::string_view text);
bool looksLikePDFPagePrefixTOC(std::string_view text);
// "目录", "目次", "contents" or "table of contents", blanks (U+0020) and case ignored.
bool IsPDFCatalogTitleText(std::string_view text);
// A run of three or more leader characters (".", "·", "…", "．") or a fixed leader.
bool hasContinuousLeaderRun(std::string_view text);
// Ends with 1 to 4 digits, with "第…页", or with 1 to 6 roman-numeral characters.
bool hasTrailingPageTokenEvidence(std::string_view text);
// Holds a letter once trailing digits and leader characters are gone.
bool hasNonDigitTitleBody(std::string_view text);

// ---- line joins ------------------------------------------------------------------

// Whether joining a line that ends in last to one that starts with first needs a
// blank: two digits or two Latin letters meeting there were two words the line
// end kept apart ("2024" and "15", "high" and "school"); Han text has no blanks
// to lose.
bool LineJoinNeedsBlank(char32_t last, char32_t first);

// ---- footers and page numbers ------------------------------------------------------

// Blank, a short number, a page fraction ("3/10") or a "第 3 页" form.
bool isFooterOrPureNumberLine(std::string_view text);
// Two pieces of fewer than 5 digits split at "/" or "／".
bool isPageFractionForm(std::string_view text);
// Not empty and every rune a digit.
bool isAllDigits(std::string_view text);
// A short page-number line inside the footer band (y in points up from the
// bottom edge, below 12% of the page height or 72 points).
bool IsLikelyPDFFooterGeometry(std::string_view text, double y, double pageHeight);

// ---- Word field residue ---------------------------------------------------------------

// Removes TOC bookmark links (keeping their text), PAGEREF and HYPERLINK codes,
// bare _Toc bookmark names and TOC field switches; collapses blanks per line.
std::string StripWordFieldJunk(std::string_view text);
// Nothing but field residue: after StripWordFieldJunk only blanks, braces,
// backslashes and double quotes are left. A mark ("/", "√", "—") is text.
bool IsWordFieldJunk(std::string_view text);

// ---- leftover WordprocessingML ---------------------------------------------------------

// After decoding HTML character references, holds "<" and a Word tag or a closing tag.
bool ContainsLegacyMarkup(std::string_view text);
// Plain text of a text that may hold leftover Word XML or tags; plain text comes
// back with field residue removed.
std::string StripLegacyMarkup(std::string_view text);
// The text of the Word text runs, one line per Word paragraph.
std::string ExtractWordPlainText(std::string_view text);
// The decoded, trimmed texts of the Word text runs of fragment, joined with nothing.
std::string joinWordTextRuns(std::string_view fragment);

// ---- HTML character references ---------------------------------------------------------

// Decodes named, decimal and hexadecimal character references as HTML5 does in
// text content (the full named table; legacy names without ";"; numeric
// references mapped as the HTML5 replacement table says).
std::string UnescapeHTML(std::string_view text);

}  // namespace tendra::parse
