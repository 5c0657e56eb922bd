// Unicode-aware trimming and white space, independent of any library: the
// White_Space property is small and fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendra::text {

// Unicode White_Space: tab, LF, VT, FF, CR, blank, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t r);
inline bool IsAsciiDigit(char32_t r) { return r >= '0' && r <= '9'; }
// Whether s is non-empty and holds ASCII digits only.
bool AllAsciiDigits(std::string_view s);
// The value of a short run of ASCII digits that AllAsciiDigits accepted (no
// overflow check: for fixed-width fields such as a year or a month).
int AsciiDigitsValue(std::string_view digits);

// Remove leading and trailing Unicode white space (invalid bytes are kept).
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// Splits around runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);

// Splits on every occurrence of sep (sep non-empty); n fields for n-1 separators.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

bool Contains(std::string_view s, std::string_view sub);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// ASCII-only lower-casing (for identifiers and extensions).
std::string AsciiLower(std::string_view s);

// The whole text as one decimal integer with an optional sign, or as one finite
// decimal float; nullopt for anything else (blanks, trailing text, out of range).
// Metadata values read by these count as absent when they do not parse.
std::optional<int64_t> ParseInt(std::string_view s);
std::optional<double> ParseFloat(std::string_view s);

// Standard Base64 (RFC 4648) with padding.
std::string Base64Encode(std::string_view bytes);
// The bytes of standard padded Base64 text; line breaks are skipped. nullopt for
// any other character, a missing or misplaced padding, or a length that is not
// a whole number of quads.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tendra::text
