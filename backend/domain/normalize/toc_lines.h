// Recognisers of table-of-contents (catalog) lines and of body text, and the
// resolution of TOC entries to the paragraphs they point at.
//
// Every text test trims its input first (Unicode White_Space) and answers false
// for an empty text. Lengths count runes. The patterns are compiled once and only
// read afterwards, so every function here is safe on any number of threads; the
// in-place operations need one caller per paragraph list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/structure_types.h"

namespace tendra::normalize {

// A catalog line: dot leaders, a trailing page number after a title, a PDF line
// with its page number first. Footer lines and the catalog title itself are not.
bool LooksLikeTOCLine(std::string_view text);

// Result of StripPDFTOCPagePrefix: the title after a leading page number.
struct PDFPagePrefix {
  std::string rest;  // the input text when found is false
  int page = 0;      // 1..999 when found
  bool found = false;
};
PDFPagePrefix StripPDFTOCPagePrefix(std::string_view text);

// A catalog line that PDF text extraction printed page number first.
bool LooksLikePDFPagePrefixTOCLine(std::string_view text);

// Reads as running text (long, sentence punctuation, a numbered clause).
bool LooksLikeBodyNotCatalog(std::string_view text);

// A bid-document part line (第一部分 ...) or a short numeral item.
bool LooksLikeBidCatalogEntry(std::string_view text);

// A chapter continuation (章 + gap + title) or a short spaced numbered title.
bool LooksLikeCatalogContinuation(std::string_view text);

// The part line without its trailing page number, trimmed; empty when the text
// is not a part line.
std::string BidCatalogPartKey(std::string_view text);

// A paragraph that can open a catalog on its own.
bool IsStrongCatalogSeed(const Paragraph& p);

// Sets TocTargetNormID of TOC paragraphs whose anchor names a bookmark of some
// paragraph (the first paragraph claiming a bookmark wins). In place.
void ResolveTOCTargets(std::vector<Paragraph>& paragraphs);

// The text reads "目录" or "contents", blanks (U+0020, U+3000) and case ignored.
bool isCatalogTitleLine(std::string_view text);

// ---- shared with the other structure steps -------------------------------------

// The trailing page number after a leader or a blank is present.
bool hasTrailingPageNumber(std::string_view text);
// The trailing page number removed (not trimmed).
std::string stripTrailingPageNumber(std::string_view text);
bool matchesDottedNumber(std::string_view text);
bool matchesListNumber(std::string_view text);
bool matchesPartLine(std::string_view text);

}  // namespace tendra::normalize
