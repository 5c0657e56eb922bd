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
// surrogates and code points above U+10FFFF are invalid. Inline because every
// rune loop of the system runs through it.
inline Decoded DecodeAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t n = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  constexpr Decoded kBad{kRuneError, 1, false};
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xE0 && b0 <= 0xEF) {  // first: Han text is mostly three-byte runes
    if (!cont(1) || !cont(2)) return kBad;
    if (b0 == 0xE0 && p[1] < 0xA0) return kBad;  // overlong
    if (b0 == 0xED && p[1] > 0x9F) return kBad;  // surrogate
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3, true};
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kBad;
    if (b0 == 0xF0 && p[1] < 0x90) return kBad;
    if (b0 == 0xF4 && p[1] > 0x8F) return kBad;
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                  (p[3] & 0x3F)),
            4, true};
  }
  return kBad;
}

// Number of bytes the UTF-8 form of r takes (3 for an invalid rune: U+FFFD).
int RuneLen(char32_t r);
bool ValidRune(char32_t r);

// Appends the UTF-8 form of r; an invalid rune is written as U+FFFD.
inline void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return;
  }
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  char buf[4];
  size_t len;
  if (r < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (r >> 6));
    buf[1] = static_cast<char>(0x80 | (r & 0x3F));
    len = 2;
  } else if (r < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (r >> 12));
    buf[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (r & 0x3F));
    len = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (r >> 18));
    buf[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (r & 0x3F));
    len = 4;
  }
  out.append(buf, len);
}

// Each invalid byte becomes U+FFFD.
std::u32string ToRunes(std::string_view s);
// Invalid byte sequences are removed.
std::u32string ToRunesDropInvalid(std::string_view s);
std::string FromRunes(std::u32string_view runes);
std::string FromRune(char32_t r);

// Number of runes, counting each invalid byte as one.
size_t RuneCount(std::string_view s);
// RuneCount(s) when that is at most limit, otherwise some value above limit: for
// tests against a bound, which need not count a long text to its end.
size_t RuneCountUpTo(std::string_view s, size_t limit);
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
