/*
 * Trims, splits, joins and rewrites text, reads numbers strictly and converts Base64. Trimming and
 * Fields walk the text rune by rune through the utf8 decoder and treat an invalid byte as content,
 * while Split and the replacing and parsing functions work on plain bytes. Trimming and splitting
 * return views into the caller's text, which must outlive them; joining, replacing, lower-casing
 * and Base64 build new strings.
 */
#include <cstdint>
#include "backend/base/text.h"

#include <charconv>
#include <cmath>

#include "backend/base/utf8.h"

namespace tendra::text {

bool IsSpace(char32_t r) {
  if (r <= 0xFF) return r == ' ' || (r >= 0x09 && r <= 0x0D) || r == 0x85 || r == 0xA0;
  if (r >= 0x2000 && r <= 0x200A) return true;
  switch (r) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view TrimLeftSpace(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    utf8::Decoded d = utf8::DecodeAt(s, pos);
    if (!d.valid || !IsSpace(d.rune)) break;
    pos += d.width;
  }
  return s.substr(pos);
}

std::string_view TrimRightSpace(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // The last byte of a multi-byte blank can't be decoded alone, so step back to its lead: with a
    // three-byte U+3000 ending at 5, start is 2.
    size_t start = utf8::FloorRuneBoundary(s, end - 1);
    utf8::Decoded d = utf8::DecodeAt(s, start);
    // The rune must end exactly at end, or cutting at start would drop bytes that are not part of
    // the blank.
    if (!d.valid || start + d.width != end || !IsSpace(d.rune)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // npos means no field is open. A non-space rune opens one and the next space closes it, so a run
  // of blanks yields no empty fields.
  size_t fieldStart = std::string_view::npos;
  while (pos < s.size()) {
    utf8::Decoded d = utf8::DecodeAt(s, pos);
    bool space = d.valid && IsSpace(d.rune);
    if (space && fieldStart != std::string_view::npos) {
      out.push_back(s.substr(fieldStart, pos - fieldStart));
      fieldStart = std::string_view::npos;
    } else if (!space && fieldStart == std::string_view::npos) {
      fieldStart = pos;
    }
    pos += d.width;
  }
  if (fieldStart != std::string_view::npos) out.push_back(s.substr(fieldStart));
  return out;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  // An empty separator would match at start again and again without moving on, so the text comes
  // back whole.
  if (sep.empty()) {
    out.push_back(s);
    return out;
  }
  size_t start = 0;
  for (size_t pos = s.find(sep); pos != std::string_view::npos; pos = s.find(sep, start)) {
    out.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  // The rest is a field even when empty: "a,," gives "a", "" and "", and an empty text gives one
  // empty field.
  out.push_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

bool AllAsciiDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int AsciiDigitsValue(std::string_view digits) {
  int v = 0;
  // "2024" builds up as 2, 20, 202, 2024.
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  for (size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, start)) {
    out.append(s.substr(start, pos - start));
    out.append(to);
    // Go on after the match in the source, so inserted text is not searched again: replacing "aa"
    // by "b" in "aaa" gives "ba".
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  // from_chars takes a minus but no plus, so a leading plus is removed here. The test of s[1]
  // keeps "+-5" from being read as -5, and a lone "+" stays and fails to parse.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", which the finite test turns away. Comparing end with
  // the end of the text rejects trailing characters.
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string Base64Encode(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // The uint8_t casts stop a byte above 0x7F from being sign-extended into the other bits. "Man"
    // gives 0x4D616E, whose six-bit groups 19, 22, 5 and 46 are "TWFu".
    const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = in.size() - i; rest > 0) {
    // One or two bytes are left, and the missing ones count as zero bits: "M" gives 0x4D0000,
    // groups 19 and 16, so "TQ==".
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string clean;
  clean.reserve(text.size());
  // Line breaks go first, so one inside a quad does not shift the grouping or the length check.
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    // Counts padding at the end of the quad. An '=' anywhere else, as in "A=BC", is left for value
    // to reject.
    const int pad = (clean[i + 3] == '=') + (clean[i + 2] == '=' && clean[i + 3] == '=');
    if (pad > 0 && !last) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int d = value(clean[i + k]);
      if (d < 0) return std::nullopt;
      // For "TQ==" this sets 19 << 18 and 16 << 12, giving 0x4D0000, and the top byte is "M"
      // again.
      v |= static_cast<uint32_t>(d) << (18 - 6 * k);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace tendra::text
