#include "backend/pkg/ngram/ngram.h"

#include <algorithm>
#include <vector>

#include "backend/base/utf8.h"

namespace tendra::ngram {

namespace {

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n'; }

size_t IntersectionSize(const ShingleSet& a, const ShingleSet& b) {
  const ShingleSet& small = a.size() <= b.size() ? a : b;
  const ShingleSet& large = a.size() <= b.size() ? b : a;
  size_t n = 0;
  for (const auto& s : small) n += large.count(s);
  return n;
}

// The measures from the intersection and set sizes, whatever the sets hold.
double JaccardOf(size_t inter, size_t a, size_t b) {
  if (a == 0 && b == 0) return 0;
  return static_cast<double>(inter) / static_cast<double>(a + b - inter);
}

bool IsBlankRune(char32_t r) { return r == U' ' || r == U'\t' || r == U'\n'; }

// A window of three runes fills 63 bits (21 bits a rune), so the top bit is
// free to mark a text shorter than one window, which is its own shingle: bit 62
// then tells a valid text (its one or two runes and their count) from one with
// an invalid byte (its at most five bytes and their count, since an invalid
// byte is a rune of one byte).
constexpr uint64_t kShortBit = uint64_t{1} << 63;
constexpr uint64_t kShortInvalidBit = uint64_t{1} << 62;

uint64_t WindowKey(char32_t a, char32_t b, char32_t c) {
  return (uint64_t{a} << 42) | (uint64_t{b} << 21) | uint64_t{c};
}

uint64_t ShortTextKey(std::string_view text, std::u32string_view runes) {
  if (utf8::Valid(text)) {
    uint64_t key = kShortBit | (uint64_t{runes.size()} << 42) | uint64_t{runes[0]};
    if (runes.size() == 2) key |= uint64_t{runes[1]} << 21;
    return key;
  }
  uint64_t key = kShortBit | kShortInvalidBit | (uint64_t{text.size()} << 56);
  for (size_t i = 0; i < text.size(); ++i) key |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return key;
}

}  // namespace

std::vector<uint64_t> TrigramKeysInOrder(std::u32string_view runes) {
  std::vector<uint64_t> keys;
  if (runes.size() < 3) return keys;
  keys.reserve(runes.size() - 2);
  for (size_t i = 0; i + 3 <= runes.size(); ++i) {
    const char32_t a = runes[i], b = runes[i + 1], c = runes[i + 2];
    keys.push_back(IsBlankRune(a) && IsBlankRune(b) && IsBlankRune(c) ? kBlankTrigram : WindowKey(a, b, c));
  }
  return keys;
}

TrigramKeys Trigrams(std::string_view text) {
  TrigramKeys keys;
  if (text.empty()) return keys;
  const std::u32string runes = utf8::ToRunes(text);
  if (runes.size() < 3) {
    keys.push_back(ShortTextKey(text, runes));
    return keys;
  }
  keys = TrigramKeysInOrder(runes);
  std::erase(keys, kBlankTrigram);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

double Jaccard(const TrigramKeys& a, const TrigramKeys& b) {
  return JaccardOf(SortedIntersectionSize(a, b), a.size(), b.size());
}

double OverlapCoefficient(const TrigramKeys& a, const TrigramKeys& b) {
  return OverlapFromCounts(SortedIntersectionSize(a, b), a.size(), b.size());
}

ShingleSet CharShingles(std::string_view text, int n) {
  if (n <= 0) n = 3;
  ShingleSet out;
  if (text.empty()) return out;
  // Windows hold runes, so an invalid byte enters them as U+FFFD; a text shorter
  // than one window is kept as given.
  std::string valid;
  const std::string_view whole = text;
  if (!utf8::Valid(text)) {
    valid = utf8::FromRunes(utf8::ToRunes(text));
    text = valid;
  }
  // Byte offset of every rune start, plus the end.
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    pos += utf8::DecodeAt(text, pos).width;
  }
  const size_t runes = starts.size();
  starts.push_back(text.size());
  const size_t window = static_cast<size_t>(n);
  if (runes < window) {
    out.emplace(whole);
    return out;
  }
  out.reserve(runes - window + 1);
  for (size_t i = 0; i + window <= runes; ++i) {
    const std::string_view s = text.substr(starts[i], starts[i + window] - starts[i]);
    if (std::all_of(s.begin(), s.end(), IsBlankByte)) continue;
    out.emplace(s);
  }
  return out;
}

double OverlapFromCounts(size_t inter, size_t a, size_t b) {
  if (a == 0 || b == 0) return 0;
  return static_cast<double>(inter) / static_cast<double>(std::min(a, b));
}

double Jaccard(const ShingleSet& a, const ShingleSet& b) { return JaccardOf(IntersectionSize(a, b), a.size(), b.size()); }

double OverlapCoefficient(const ShingleSet& a, const ShingleSet& b) {
  return OverlapFromCounts(IntersectionSize(a, b), a.size(), b.size());
}

double JaccardText(std::string_view a, std::string_view b, int n) {
  return Jaccard(CharShingles(a, n), CharShingles(b, n));
}

double OverlapText(std::string_view a, std::string_view b, int n) {
  return OverlapCoefficient(CharShingles(a, n), CharShingles(b, n));
}

}  // namespace tendra::ngram
