/*
 * Compares texts by keys from which a fixed set of punctuation has been dropped, first on the
 * texts as given and then, if the keys differ, on the texts without their leading numbers. Number
 * removal works on decoded runes and tries the forms in a fixed order: bracketed, levelled,
 * circled, then plain with a full stop. A form that is not recognised leaves the text as it was.
 * No state is kept between calls.
 */
#include "backend/domain/similarity/exact_literal.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/compare_text.h"

namespace tendra::similarity {
namespace {

// ASCII digits and these Han numerals count alike, so a mixed sequence such as "1十" is read as one
// number.
bool IsNumberRune(char32_t r) {
  if (r >= U'0' && r <= U'9') return true;
  switch (r) {
    case U'〇': case U'一': case U'二': case U'三': case U'四': case U'五': case U'六':
    case U'七': case U'八': case U'九': case U'十': case U'百': case U'千': case U'零':
      return true;
    default:
      return false;
  }
}

bool IsLiteralPunct(char32_t r) {
  switch (r) {
    case U'!': case U',': case U':': case U';': case U'?': case U'、': case U'。':
    case U'！': case U'，': case U'：': case U'；': case U'？':
      return true;
    default:
      return false;
  }
}

bool IsFullStop(char32_t r) { return r == U'.' || r == U'．'; }

// Runes that end a leading number and are dropped with it.
bool IsNumberCloser(char32_t r) {
  switch (r) {
    case U')': case U',': case U':': case U'、': case U'）': case U'，': case U'：':
      return true;
    default:
      return false;
  }
}

std::u32string_view TrimRunes(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && text::IsSpace(s[b])) ++b;
  while (e > b && text::IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Returns a count, not an index: the caller adds it to from. It is 0 when from is already at the
// end.
size_t LeadingNumberRunes(std::u32string_view s, size_t from) {
  size_t i = from;
  while (i < s.size() && IsNumberRune(s[i])) ++i;
  return i - from;
}

// 0 means that r opens no bracket. The width is kept, so "（三)" finds no partner for its opening
// bracket.
char32_t ClosingBracketFor(char32_t r) {
  switch (r) {
    case U'（': return U'）';
    case U'(': return U')';
    case U'【': return U'】';
    case U'[': return U']';
    default: return 0;
  }
}

}  // namespace

std::string exactLiteralKey(std::string_view text) {
  const std::string clean = CompareClean(text);
  if (clean.empty()) return "";
  std::string key;
  key.reserve(clean.size());
  utf8::ForEachRune(clean, [&](char32_t r, size_t, size_t) {
    // The full stop is not in the dropped set, so "1.2" and "12" keep different keys. A text of
    // nothing but dropped punctuation ends with an empty key, which is why the comparisons test
    // for empty.
    if (!IsLiteralPunct(r)) utf8::AppendRune(key, r);
  });
  return key;
}

bool ExactLiteralKeysEqual(std::string_view a, std::string_view b) {
  const std::string ka = exactLiteralKey(a);
  if (ka.empty()) return false;
  const std::string kb = exactLiteralKey(b);
  return !kb.empty() && ka == kb;
}

// Walks level by level. In "1.2.3 投标文件" i goes 1, 3, 5 and then meets the blank, so the rest is
// "投标文件". In "1.5投标文件" it stops at i = 3 on a Han rune, and nothing is recognised.
StripResult tryStripLeveledNumber(std::u32string_view runes) {
  size_t i = LeadingNumberRunes(runes, 0);
  if (i == 0) return {};
  for (;;) {
    if (i == runes.size()) return {U"", true};
    const char32_t r = runes[i];
    if (IsFullStop(r)) {
      if (i + 1 < runes.size() && IsNumberRune(runes[i + 1])) {
        ++i;
        i += LeadingNumberRunes(runes, i);
        continue;
      }
      // A full stop with no number after it, as in "1. 投标文件", is left to the plain-number branch
      // of stripLeadingNumberRunes.
      return {};
    }
    if (r == U'\t' || r == U' ' || IsNumberCloser(r)) return {std::u32string(TrimRunes(runes.substr(i + 1))), true};
    return {};
  }
}

std::string stripLeadingNumberRunes(std::string_view trimmed) {
  const std::u32string runes = utf8::ToRunes(trimmed);
  const std::u32string_view s(runes);
  if (s.empty()) return std::string(trimmed);
  if (const char32_t close = ClosingBracketFor(s[0]); close != 0) {
    const size_t end = s.find(close, 1);
    // An unclosed bracket and the empty pair "（）" are both kept as text. Once an opening bracket
    // is seen, the other forms are not tried.
    if (end == std::u32string_view::npos || end == 1) return std::string(trimmed);
    for (size_t k = 1; k < end; ++k)
      if (!IsNumberRune(s[k])) return std::string(trimmed);
    return utf8::FromRunes(TrimRunes(s.substr(end + 1)));
  }
  if (StripResult leveled = tryStripLeveledNumber(s); leveled.recognised) return utf8::FromRunes(leveled.rest);
  if (s[0] >= 0x2460 && s[0] <= 0x24EB) return utf8::FromRunes(TrimRunes(s.substr(1)));
  const size_t n = LeadingNumberRunes(s, 0);
  if (n == 0 || n == s.size()) return std::string(trimmed);
  const char32_t next = s[n];
  if (IsFullStop(next)) {
    // "1.5投标文件" gets here after the levelled form refused it. Cutting at the full stop would leave
    // "5投标文件", so the text stays whole.
    if (n + 1 < s.size() && IsNumberRune(s[n + 1])) return std::string(trimmed);
    return utf8::FromRunes(TrimRunes(s.substr(n + 1)));
  }
  if (IsNumberCloser(next)) return utf8::FromRunes(TrimRunes(s.substr(n + 1)));
  return std::string(trimmed);
}

std::string stripParaLeadingNumber(std::string_view text) {
  const std::string_view trimmed = text::TrimSpace(text);
  if (trimmed.empty()) return "";
  std::string rest = stripLeadingNumberRunes(trimmed);
  // "12" and "3." strip down to nothing; giving back the trimmed text keeps them comparable.
  if (!rest.empty()) return rest;
  return std::string(trimmed);
}

bool exactLiteralEqualAfterPrefix(std::string_view a, std::string_view b) {
  const std::string ka = exactLiteralKey(a);
  const std::string kb = exactLiteralKey(b);
  if (!ka.empty() && ka == kb) return true;
  if (ka.empty() || kb.empty()) return false;
  const std::string sa = exactLiteralKey(stripParaLeadingNumber(a));
  const std::string sb = exactLiteralKey(stripParaLeadingNumber(b));
  if (sa.empty() || sb.empty()) return false;
  // The length is counted on the stripped key, after punctuation is gone. It keeps short texts
  // under different numbers apart, while keys that were equal before stripping match at any
  // length.
  return sa == sb && utf8::RuneCount(sa) >= static_cast<size_t>(kStrippedLiteralMinRunes);
}

}  // namespace tendra::similarity
