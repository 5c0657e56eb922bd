// Focus keywords of a project (a person's name, a product model, a bank
// account) found in the comparable paragraphs of two documents, with the
// paragraph, page, sentence and rune span of each occurrence and a snippet
// around it. A keyword found in both documents is marked for mandatory review.
//
// Matching ignores case (simple lower-casing, rune by rune). Spans count runes
// of a paragraph's text after leftover Word markup is stripped. The ids of one
// hit list are unique. Pure functions over any text; nothing here throws. Safe
// on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::similarity {

inline constexpr int kKeywordSnippetContextRunes = 20;
inline constexpr int kKeywordSnippetFallbackRunes = 80;
inline constexpr size_t kKeywordIDMaxChars = 48;

struct KeywordOccurrence {
  int SegIndex = 0;
  std::string BlockID;
  int Page = 0;
  std::string Snippet;
  int SentenceIndex = -1;
  int LocalStart = -1;
  int LocalEnd = -1;
  bool Excluded = false;  // the paragraph is excluded as tender text
};

struct KeywordHit {
  std::string ID;  // "kw-focus-" and the keyword's identifier form
  std::string Keyword;
  std::string Category = "focus";
  std::string Label;
  bool MandatoryReview = false;
  std::vector<KeywordOccurrence> OccurrencesA;
  std::vector<KeywordOccurrence> OccurrencesB;
};

struct FocusKeywords {
  std::vector<std::string> Kept;      // trimmed, two or more runes, once regardless of case
  std::vector<std::string> Rejected;  // trimmed one-rune keywords, repeats included
};
FocusKeywords NormalizeFocusKeywords(const std::vector<std::string>& keywords);

// One hit per kept keyword found in either document (absent documents hold
// none), sorted by keyword in byte order. When two keywords share an
// identifier form (keywords without ASCII letters or digits do), the later hit
// gets "-2", "-3", … appended; unique ids stay as they are.
std::vector<KeywordHit> ScanFocusKeywordHits(const std::vector<std::string>& keywords,
                                             const normalize::NormalizedDocument* a,
                                             const normalize::NormalizedDocument* b);

// ---- helpers, exposed for their tests ----------------------------------------------------

std::vector<KeywordOccurrence> findKeywordOccurrences(const normalize::NormalizedDocument* doc,
                                                      std::string_view keyword);
struct KeywordSpan {
  int Start = -1;
  int End = -1;
};
// The first rune span where the trimmed keyword matches, case ignored.
KeywordSpan keywordRuneSpanInText(std::string_view text, std::string_view keyword);
struct KeywordSentence {
  int SentenceIndex = -1;
  KeywordSpan Span;
};
KeywordSentence keywordSentenceOffsets(std::string_view keyword, const normalize::Paragraph& p);
std::string sanitizeKeywordID(std::string_view keyword);
std::string keywordSnippet(std::string_view text, std::string_view keyword);

}  // namespace tendra::similarity
