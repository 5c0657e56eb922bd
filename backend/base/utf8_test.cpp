// The rune decoder and encoder are inline and ordered for Han text; these compare
// them with the straightforward forms on every short byte sequence and code point.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "backend/base/utf8.h"

namespace tendra::utf8 {
namespace {

// Reads only the byte at pos and its followers. A position at or past the end gives width 0; a
// malformed byte gives width 1, so decoding can resume at the next byte. E4 B8 AD yields 0x4000 |
// 0xE00 | 0x2D = U+4E2D with width 3.
Decoded PlainDecodeAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t n = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  constexpr Decoded kBad{kRuneError, 1, false};
  // The bound is tested before the read, so a sequence cut off by the end of the string is bad
  // instead of reading past it.
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only spell values below 0x80, which take one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kBad;
    // E0 followed by less than A0 would spell a value below 0x800, an overlong form. ED followed
    // by more than 9F would reach the surrogates: ED A0 80 would be 0xD800.
    if (b0 == 0xE0 && p[1] < 0xA0) return kBad;
    if (b0 == 0xED && p[1] > 0x9F) return kBad;
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3, true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kBad;
    // The same limits for four bytes: F0 8F would stay below 0x10000, and F4 90 would begin at
    // 0x110000, past the last code point.
    if (b0 == 0xF0 && p[1] < 0x90) return kBad;
    if (b0 == 0xF4 && p[1] > 0x8F) return kBad;
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
            4, true};
  }
  return kBad;
}

void ExpectSameDecode(const std::string& s) {
  // Starting at every byte also covers positions inside a character, and pos == size covers the
  // end case.
  for (size_t pos = 0; pos <= s.size(); ++pos) {
    const Decoded a = DecodeAt(s, pos);
    const Decoded b = PlainDecodeAt(s, pos);
    ASSERT_TRUE(a.rune == b.rune && a.width == b.width && a.valid == b.valid)
        << "at " << pos << " of " << testing::PrintToString(s);
  }
}

TEST(Utf8FastPaths, DecodeMatchesPlainDecoder) {
  // Every two-byte sequence, then every lead byte with two continuation-ish
  // bytes from the boundary values, then random four-byte and longer runs.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) ExpectSameDecode({static_cast<char>(a), static_cast<char>(b)});
  }
  // The values sit on both sides of the ranges the decoder distinguishes, such as 8F/90 and 9F/A0
  // for the second byte.
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int a = 0; a < 256; ++a) {
    for (int b : edges) {
      for (int c : edges) {
        for (int d : edges) {
          ExpectSameDecode({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
        }
      }
    }
  }
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int k = 0; k < 6; ++k) s.push_back(static_cast<char>(byte(rng)));
    ExpectSameDecode(s);
  }
}

std::string PlainEncode(char32_t r) {
  // Replacing first means an invalid value takes the three-byte branch below.
  if (!ValidRune(r)) r = kRuneError;
  std::string out;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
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
  return out;
}

TEST(Utf8FastPaths, EncodeMatchesPlainEncoder) {
  for (char32_t r = 0; r <= kMaxRune + 0x100; ++r) {
    // The leading x shows that AppendRune keeps what the string already holds.
    std::string out = "x";
    AppendRune(out, r);
    ASSERT_EQ(out, "x" + PlainEncode(r)) << static_cast<uint32_t>(r);
  }
  // The second value has its top bit set, so it would be negative if handled as a signed 32-bit
  // number.
  for (char32_t r : {char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) EXPECT_EQ(FromRune(r), "\xEF\xBF\xBD");
}

TEST(Utf8FastPaths, BoundedCountAgreesWithCount) {
  std::mt19937 rng(5);
  // Broken pieces can join up: E4 B8 followed by 80 is one whole character, so the expected count
  // is taken from the finished string and not summed by piece.
  const std::string pieces[] = {"a", "中", "\xF0\x9F\x98\x80", "\xFF", "\xE4\xB8", "\x80", "\xC3\xA9"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<size_t> len(0, 40);
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
    const size_t full = RuneCount(s);
    for (size_t limit = 0; limit <= 45; ++limit) {
      const size_t bounded = RuneCountUpTo(s, limit);
      if (full <= limit) {
        ASSERT_EQ(bounded, full) << testing::PrintToString(s) << " limit " << limit;
      } else {
        // Past the limit the bounded count need only exceed it; the exact value is left open.
        ASSERT_GT(bounded, limit) << testing::PrintToString(s) << " limit " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace tendra::utf8
