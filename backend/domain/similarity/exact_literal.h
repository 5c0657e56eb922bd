// Exact literals: whether two texts are the same literal once sentence
// punctuation and a leading paragraph number ("1.", "（三）", "2.3 ", "①") are
// ignored. Pure functions over UTF-8 text; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tendra::similarity {

// Minimum rune length of a literal key that only matches after the leading
// numbers were stripped.
inline constexpr int kStrippedLiteralMinRunes = 12;

// The compare-clean text without ! , : ; ? 、 。 ！ ， ： ； ？ (the full stop "."
// stays); "" when the clean text is empty.
std::string exactLiteralKey(std::string_view text);
// Both keys non-empty and equal.
bool ExactLiteralKeysEqual(std::string_view a, std::string_view b);

struct StripResult {
  std::u32string rest;
  bool recognised = false;
};
// A levelled number ("3", "1.2.3") at the start of trimmed runes, followed by the
// end, a blank, a tab or ) , : 、 ） ， ：; the rest after it, trimmed.
StripResult tryStripLeveledNumber(std::u32string_view runes);
// The trimmed text without its leading number (bracketed, levelled, circled, or
// plain with its closing punctuation); the text itself when none is recognised.
std::string stripLeadingNumberRunes(std::string_view trimmed);
// The trimmed text without its leading number, or the trimmed text when nothing
// would be left.
std::string stripParaLeadingNumber(std::string_view text);

// Equal non-empty literal keys, or, after stripping both leading numbers, equal
// keys of at least 12 runes.
bool exactLiteralEqualAfterPrefix(std::string_view a, std::string_view b);

}  // namespace tendra::similarity
