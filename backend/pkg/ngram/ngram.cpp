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

}  // namespace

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

double Jaccard(const ShingleSet& a, const ShingleSet& b) {
  if (a.empty() && b.empty()) return 0;
  const size_t inter = IntersectionSize(a, b);
  return static_cast<double>(inter) / static_cast<double>(a.size() + b.size() - inter);
}

double OverlapCoefficient(const ShingleSet& a, const ShingleSet& b) {
  if (a.empty() || b.empty()) return 0;
  return static_cast<double>(IntersectionSize(a, b)) / static_cast<double>(std::min(a.size(), b.size()));
}

double JaccardText(std::string_view a, std::string_view b, int n) {
  return Jaccard(CharShingles(a, n), CharShingles(b, n));
}

double OverlapText(std::string_view a, std::string_view b, int n) {
  return OverlapCoefficient(CharShingles(a, n), CharShingles(b, n));
}

}  // namespace tendra::ngram
