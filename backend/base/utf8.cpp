#include "backend/base/utf8.h"

namespace tendra::utf8 {

Decoded DecodeAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  size_t n = s.size() - pos;
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  constexpr Decoded kBad{kRuneError, 1, false};
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kBad;
    if (b0 == 0xE0 && p[1] < 0xA0) return kBad;  // overlong
    if (b0 == 0xED && p[1] > 0x9F) return kBad;  // surrogate
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3, true};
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

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

int RuneLen(char32_t r) {
  if (!ValidRune(r)) return 3;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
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
  if (start == pos) return pos;
  Decoded d = DecodeAt(s, start);
  if (d.valid && start + d.width > pos) return start;
  return pos;
}

}  // namespace tendra::utf8
