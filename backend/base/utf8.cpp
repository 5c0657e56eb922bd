/*
 * Converts between UTF-8 bytes and runes, counts and validates runes, and maps rune indexes to
 * byte offsets and back. The loops move on by the width DecodeAt reports, which is at least 1
 * before the end of the text, so they finish even on broken input. An invalid byte counts as one
 * rune throughout, which keeps counts, indexes and offsets in step.
 */
#include "backend/base/utf8.h"

namespace tendra::utf8 {

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

int RuneLen(char32_t r) {
  if (!ValidRune(r)) return 3;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
  // A rune takes at least one byte, so the byte length is room enough.
  out.reserve(s.size());
  ForEachRune(s, [&](char32_t r, size_t, size_t) { out.push_back(r); });
  return out;
}

std::u32string ToRunesDropInvalid(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    Decoded d = DecodeAt(s, pos);
    if (d.valid) out.push_back(d.rune);
    pos += d.width;
  }
  return out;
}

std::string FromRunes(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size() * 3);
  for (char32_t r : runes) AppendRune(out, r);
  return out;
}

std::string FromRune(char32_t r) {
  std::string out;
  AppendRune(out, r);
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    // ASCII bytes skip the decoder, a shortcut that gives the same width of 1.
    pos += b < 0x80 ? 1 : DecodeAt(s, pos).width;
    ++n;
  }
  return n;
}

size_t RuneCountUpTo(std::string_view s, size_t limit) {
  // No rune takes more than four bytes, so a long text is over the limit unread.
  if (s.size() / 4 > limit) return limit + 1;
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    // Bytes remain although limit runes are counted, so the text is over: "abcd" with limit 3
    // returns 4, while "abc" leaves the loop and returns 3.
    if (n == limit) return limit + 1;
    auto b = static_cast<unsigned char>(s[pos]);
    pos += b < 0x80 ? 1 : DecodeAt(s, pos).width;
    ++n;
  }
  return n;
}

bool Valid(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Decoded d = DecodeAt(s, pos);
    if (!d.valid) return false;
    pos += d.width;
  }
  return true;
}

std::string ToValid(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // Set while inside a run of invalid bytes, so that the run gets one replacement: 'a', 0xFF,
  // 0xFE, 'b' becomes 'a', U+FFFD, 'b'.
  bool inBad = false;
  while (pos < s.size()) {
    Decoded d = DecodeAt(s, pos);
    if (d.valid) {
      out.append(s.substr(pos, d.width));
      inBad = false;
    } else if (!inBad) {
      out.append(replacement);
      inBad = true;
    }
    pos += d.width;
  }
  return out;
}

std::string DropInvalid(std::string_view s) { return ToValid(s, ""); }

size_t ByteOffsetOfRune(std::string_view s, size_t runeIndex) {
  size_t pos = 0;
  for (size_t i = 0; i < runeIndex && pos < s.size(); ++i) pos += DecodeAt(s, pos).width;
  return pos;
}

size_t RuneIndexOfByte(std::string_view s, size_t byteOffset) {
  size_t pos = 0;
  size_t idx = 0;
  while (pos < s.size()) {
    size_t w = DecodeAt(s, pos).width;
    // The first rune ending past byteOffset contains it. For a two-byte rune followed by "x",
    // offset 1 gives 0 and offset 2 gives 1; an offset past the end gives the rune count.
    if (byteOffset < pos + w) return idx;
    pos += w;
    ++idx;
  }
  return idx;
}

size_t FloorRuneBoundary(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  // Step back over at most three continuation bytes, then check the lead decodes
  // across pos; an invalid byte is a rune of its own.
  size_t start = pos;
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++i) --start;
  // pos is no continuation byte, or is 0, so it starts a rune already.
  if (start == pos) return pos;
  Decoded d = DecodeAt(s, start);
  // In E2 82 AC, pos 2 leads back to 0, and the width of 3 covers it. In C3 A9 80, the rune at 0
  // ends at 2, so the stray byte at 2 is its own boundary.
  if (d.valid && start + d.width > pos) return start;
  return pos;
}

}  // namespace tendra::utf8
