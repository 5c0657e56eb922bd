// UTF-8 and runes (Unicode code points), with the handling of invalid bytes the
// rest of the system relies on: an invalid byte decodes as U+FFFD of width 1, and
// text cleaning can drop invalid sequences instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tendra::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;  // kRuneError when invalid
  uint8_t width;  // bytes consumed; 1 for an invalid byte, 0 only at the end of input
  bool valid;
};

// Decodes the rune starting at byte pos (pos < s.size()). Overlong forms,
// surrogates and code points above U+10FFFF are invalid.
Decoded DecodeAt(std::string_view s, size_t pos);

// Number of bytes the UTF-8 form of r takes (3 for an invalid rune: U+FFFD).
int RuneLen(char32_t r);
bool ValidRune(char32_t r);

// Appends the UTF-8 form of r; an invalid rune is written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Each invalid byte becomes U+FFFD.
std::u32string ToRunes(std::string_view s);
// Invalid byte sequences are removed.
std::u32string ToRunesDropInvalid(std::string_view s);
std::string FromRunes(std::u32string_view runes);
std::string FromRune(char32_t r);

// Number of runes, counting each invalid byte as one.
size_t RuneCount(std::string_view s);
bool Valid(std::string_view s);
// Each run of invalid bytes is replaced by replacement (which may be empty).
std::string ToValid(std::string_view s, std::string_view replacement = "\xEF\xBF\xBD");
// Drops invalid sequences.
std::string DropInvalid(std::string_view s);

// Byte offset of rune index runeIndex (counting as RuneCount does); s.size() when
// runeIndex is at or past the end.
size_t ByteOffsetOfRune(std::string_view s, size_t runeIndex);
// Rune index of the rune that contains byte offset byteOffset.
size_t RuneIndexOfByte(std::string_view s, size_t byteOffset);

// The largest byte offset <= pos that starts a rune (or is s.size()).
size_t FloorRuneBoundary(std::string_view s, size_t pos);

// Calls fn(rune, byteOffset, width) for every rune of s in order.
template <typename Fn>
void ForEachRune(std::string_view s, Fn&& fn) {
  size_t pos = 0;
  while (pos < s.size()) {
    Decoded d = DecodeAt(s, pos);
    fn(d.rune, pos, static_cast<size_t>(d.width));
    pos += d.width;
  }
}

}  // namespace tendra::utf8
