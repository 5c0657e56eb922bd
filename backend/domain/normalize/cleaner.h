// The package's cleaner: the text hash that names a passage to exclude, the
// configured exclusions (whitelist, exact texts, hashes, template passages,
// paragraph indexes), the short/long page rule, and sentence splitting.
//
// Lengths count runes of trimmed text. The marking functions change the pages or
// paragraphs in place; everything else is pure. Safe on any number of threads
// for distinct lists (the patterns are compiled once and only read).
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

inline constexpr int kShortPageRunes = 7;       // a unit of at most this many runes is short
inline constexpr int kLongPageRunes = 2000;     // a unit above this many runes is split
inline constexpr int kMinTemplateRunes = 30;    // shorter template passages are ignored
inline constexpr int kDefaultSentenceRunes = 8;

// SHA-256 (64 lowercase hex digits) of CleanText(text); "" when that is empty.
std::string TextHash(std::string_view text);
// The display form of the trimmed text.
std::string CleanText(std::string_view text);

// The pages without those whose text contains a whitelist entry (ignoring case).
std::vector<TextPage> FilterWhitelistPages(const std::vector<TextPage>& pages,
                                           const std::vector<std::string>& whitelist);
// Marks pages (Excluded, reason "config") hit by an exact text, a hash or a
// template passage; pages already excluded are left alone. Returns the count.
int FilterConfigExcludePages(std::vector<TextPage>& pages, const std::vector<std::string>& exactTexts,
                             const std::vector<std::string>& hashes, const std::vector<std::string>& templates);
// Marks paragraphs whose Index is listed (reason "index"); returns the full text
// (every paragraph's Text joined by two line feeds).
std::string DropParagraphsByIndex(std::vector<Paragraph>& paragraphs, const std::vector<int>& indexes);
// Drops short pages (unless sensitive, figure or table-cell pages), splits
// pages over 2000 runes at sentence ends into pieces of more than 7 runes. A
// short page that would be dropped but ends the sentence left open by the page
// kept just before it (same or next page number, same exclusion marks, neither
// a heading, TOC, figure or table-cell page nor a hard paragraph end) is
// appended to that page instead.
std::vector<TextPage> FilterAndSplitLongPages(const std::vector<TextPage>& pages);

// Sentences of at least minimum runes (<= 0 means 8), short pieces joined on.
std::vector<std::string> SplitSentencesMin(std::string_view text, int minimum);
std::vector<std::string> SplitSentences(std::string_view text);
// Trimmed non-empty pieces, each ending at a sentence ender (a full stop between
// a digit and a digit or letter, as in 3.14, does not end one).
std::vector<std::string> splitBySentence(std::string_view text);

bool IsExcluded(const Paragraph& p);
bool IsExcluded(const TextPage& p);
void MarkExcluded(Paragraph& p, std::string_view reason);

// Helpers (exposed for the pipeline and tests).
bool containsWhitelist(std::string_view text, const std::vector<std::string>& whitelist);
std::unordered_set<std::string> exactExcludeSet(const std::vector<std::string>& texts);
std::unordered_set<std::string> hashExcludeSet(const std::vector<std::string>& hashes);
std::vector<std::string> templateSubstringSet(const std::vector<std::string>& templates);
bool matchesTemplateSubstring(std::string_view clean, const std::vector<std::string>& templates);
std::string joinParagraphTexts(const std::vector<Paragraph>& paragraphs);
bool keepShortSensitiveParagraph(std::string_view text);
bool keepFigureReadingParagraph(const TextPage& page);
bool keepTableCellParagraph(const TextPage& page);
bool isProtectedSentenceDot(std::u32string_view runes, size_t i);

}  // namespace tendra::normalize
