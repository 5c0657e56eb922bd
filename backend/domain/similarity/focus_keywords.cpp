/*
 * Searches two documents for each usable keyword and reports where it occurs. ScanFocusKeywordHits
 * first cleans the keyword list, then findKeywordOccurrences walks the paragraphs of each document
 * and asks the span, sentence and snippet helpers for the details of a match. Hits are sorted
 * before their ids are made unique, because the suffixes depend on list order. Comparison is done
 * on lowered text, while snippets and reported keywords keep their original spelling.
 */
#include "backend/domain/similarity/focus_keywords.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

constexpr const char* kIDPrefix = "kw-focus-";

// The result has as many runes as the input has, which lets keywordRuneSpanInText report a
// position found here as a position in the original text.
std::u32string lowerRunes(std::string_view s) {
  std::u32string r = utf8::ToRunes(s);
  for (char32_t& c : r) c = unicode::ToLower(c);
  return r;
}

// Makes the ids unique: an id that no other hit has stays; of ids shared by
// several hits the first keeps it and each later one gets the smallest "-n"
// (n from 2) that no hit uses.
void uniquifyIDs(std::vector<KeywordHit>& hits) {
  std::map<std::string, int> count;
  for (const KeywordHit& h : hits) ++count[h.ID];
  std::set<std::string> used;
  // All original ids are reserved before any is changed, so a new suffix cannot take an id that
  // occurs later in the list. For A, A, A-2 the second A skips A-2 and becomes A-3, while the last
  // one stays.
  for (const KeywordHit& h : hits) used.insert(h.ID);
  std::set<std::string> taken;
  for (KeywordHit& h : hits) {
    // Evaluated before h.ID changes, so both lookups use the original id; taken holds the shared
    // ids whose first owner has been passed.
    if (count[h.ID] == 1 || taken.insert(h.ID).second) continue;
    for (int n = 2;; ++n) {
      std::string candidate = h.ID + "-" + std::to_string(n);
      if (used.insert(candidate).second) {
        h.ID = std::move(candidate);
        break;
      }
    }
  }
}

}  // namespace

FocusKeywords NormalizeFocusKeywords(const std::vector<std::string>& keywords) {
  FocusKeywords out;
  std::unordered_set<std::string> seen;
  for (const std::string& k : keywords) {
    const std::string_view t = text::TrimSpace(k);
    // Counted in runes, not bytes: "甲" has three bytes in UTF-8 but is still a single rune and is
    // rejected.
    const size_t n = utf8::RuneCount(t);
    if (n == 0) continue;
    if (n == 1) {
      out.Rejected.emplace_back(t);
      continue;
    }
    // The lowered form is only the key for duplicates; the first spelling is what is kept, so "ab"
    // followed by "AB" yields "ab".
    if (seen.insert(unicode::ToLower(t)).second) out.Kept.emplace_back(t);
  }
  return out;
}

std::string sanitizeKeywordID(std::string_view keyword) {
  std::string id;
  utf8::ForEachRune(keyword, [&](char32_t r, size_t, size_t) {
    const bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' || r == '_';
    // Each rune gives exactly one ASCII character, so "王建国" becomes "___" and the later cut by
    // size cannot split a character.
    id.push_back(keep ? static_cast<char>(r) : '_');
  });
  if (id.empty()) return "x";
  if (id.size() > kKeywordIDMaxChars) id.resize(kKeywordIDMaxChars);
  return id;
}

KeywordSpan keywordRuneSpanInText(std::string_view text, std::string_view keyword) {
  const std::u32string kw = lowerRunes(text::TrimSpace(keyword));
  // An empty search string would be found at position 0, so a blank keyword has to leave here with
  // the -1 span.
  if (kw.empty()) return {};
  const std::u32string t = lowerRunes(text);
  const size_t at = t.find(kw);
  if (at == std::u32string::npos) return {};
  return {static_cast<int>(at), static_cast<int>(at + kw.size())};
}

KeywordSentence keywordSentenceOffsets(std::string_view keyword, const normalize::Paragraph& p) {
  KeywordSentence out;
  out.Span = keywordRuneSpanInText(parse::StripLegacyMarkup(p.Text), keyword);
  // Without a span the sentence index stays -1 too. The reverse can happen: a keyword that runs
  // across two sentences has a span but no sentence.
  if (out.Span.Start < 0) return out;
  const std::u32string kw = lowerRunes(keyword);
  for (const normalize::SentenceUnit& s : p.Sentences) {
    if (lowerRunes(s.Text).find(kw) != std::u32string::npos) {
      out.SentenceIndex = s.Index;
      break;
    }
  }
  return out;
}

std::string keywordSnippet(std::string_view text, std::string_view keyword) {
  const std::u32string t = utf8::ToRunes(text);
  const std::u32string kw = lowerRunes(keyword);
  // Simple lower-casing maps rune to rune, so a rune position in the lowered
  // text is the same position in the text.
  const size_t at = kw.empty() ? std::u32string::npos : lowerRunes(text).find(kw);
  if (at == std::u32string::npos) {
    // Without a match there is no centre for the window, so the snippet is the beginning of the
    // text, with an ellipsis only if something was cut.
    if (t.size() <= static_cast<size_t>(kKeywordSnippetFallbackRunes)) return std::string(text);
    return utf8::FromRunes(std::u32string_view(t).substr(0, kKeywordSnippetFallbackRunes)) + "…";
  }
  // The test comes before the subtraction because the type is unsigned: at 5, 5 - 20 would wrap to
  // a huge number. With a three-rune keyword at 30 in 63 runes the window is 10 to 53, with an
  // ellipsis at both ends.
  const size_t from = at > static_cast<size_t>(kKeywordSnippetContextRunes) ? at - kKeywordSnippetContextRunes : 0;
  const size_t to = std::min(at + kw.size() + kKeywordSnippetContextRunes, t.size());
  std::string out = from > 0 ? "…" : "";
  out += utf8::FromRunes(std::u32string_view(t).substr(from, to - from));
  if (to < t.size()) out += "…";
  return out;
}

std::vector<KeywordOccurrence> findKeywordOccurrences(const normalize::NormalizedDocument* doc,
                                                      std::string_view keyword) {
  std::vector<KeywordOccurrence> out;
  if (doc == nullptr || keyword.empty()) return out;
  const std::string kw = unicode::ToLower(keyword);
  for (const normalize::Paragraph& p : doc->Paragraphs) {
    if (normalize::SkipCompareParagraph(p)) continue;
    const std::string stripped = parse::StripLegacyMarkup(p.Text);
    // A paragraph without visible text or without the keyword ends here, before the rune
    // conversions below.
    if (stripped.empty() || unicode::ToLower(stripped).find(kw) == std::string::npos) continue;
    const KeywordSentence at = keywordSentenceOffsets(keyword, p);
    // One entry per paragraph, describing its first match, however often the keyword recurs. The
    // values must follow the member order of KeywordOccurrence.
    out.push_back({p.Index, p.BlockID, p.Page, keywordSnippet(stripped, keyword), at.SentenceIndex, at.Span.Start,
                   at.Span.End, p.ExcludedByTender});
  }
  return out;
}

std::vector<KeywordHit> ScanFocusKeywordHits(const std::vector<std::string>& keywords,
                                             const normalize::NormalizedDocument* a,
                                             const normalize::NormalizedDocument* b) {
  std::vector<KeywordHit> hits;
  std::unordered_set<std::string> scanned;
  for (const std::string& k : NormalizeFocusKeywords(keywords).Kept) {
    if (!scanned.insert(unicode::ToLower(k)).second) continue;
    KeywordHit h;
    h.OccurrencesA = findKeywordOccurrences(a, k);
    h.OccurrencesB = findKeywordOccurrences(b, k);
    if (h.OccurrencesA.empty() && h.OccurrencesB.empty()) continue;
    h.ID = kIDPrefix + sanitizeKeywordID(k);
    h.Keyword = k;
    h.Label = k;
    // A keyword found on one side only is still reported, but without the review mark.
    h.MandatoryReview = !h.OccurrencesA.empty() && !h.OccurrencesB.empty();
    hits.push_back(std::move(h));
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const KeywordHit& x, const KeywordHit& y) { return x.Keyword < y.Keyword; });
  // Must follow the sort: which of several equal ids stays bare is decided by keyword order, not
  // by the order in which the user listed them.
  uniquifyIDs(hits);
  return hits;
}

}  // namespace tendra::similarity
