// Character n-gram shingles and two set measures over them. A shingle is a run of
// n consecutive runes (invalid UTF-8 bytes count as one rune each, U+FFFD).
// Pure functions, safe on any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tendra::ngram {

using ShingleSet = std::unordered_set<std::string>;

// n <= 0 means 3. A text shorter than n gives the set holding the whole text (even
// when it is only blanks); otherwise every window except those made only of
// blank, tab and line feed. The empty text gives the empty set.
ShingleSet CharShingles(std::string_view text, int n);

// |A ∩ B| / |A ∪ B|; 0 when both are empty.
double Jaccard(const ShingleSet& a, const ShingleSet& b);
// |A ∩ B| / min(|A|, |B|); 0 when either is empty.
double OverlapCoefficient(const ShingleSet& a, const ShingleSet& b);

double JaccardText(std::string_view a, std::string_view b, int n);
double OverlapText(std::string_view a, std::string_view b, int n);

// The set CharShingles(text, 3) gives, as ascending distinct integer keys. Every
// shingle has a key of its own and no two share one, so the sizes and
// intersections of two key sets are those of the string sets, and the measures
// below equal the ones above, at the cost of integer compares.
using TrigramKeys = std::vector<uint64_t>;
TrigramKeys Trigrams(std::string_view text);
// The key of the 3-rune window at every start of runes, in order (none when
// fewer than 3 runes), kBlankTrigram for a window made only of blank, tab and
// line feed. The keys of a stretch of windows, sorted and made distinct, are
// the Trigrams of that stretch's text.
inline constexpr uint64_t kBlankTrigram = ~uint64_t{0};
std::vector<uint64_t> TrigramKeysInOrder(std::u32string_view runes);

double Jaccard(const TrigramKeys& a, const TrigramKeys& b);
double OverlapCoefficient(const TrigramKeys& a, const TrigramKeys& b);
// The overlap coefficient of two sets of sizes a and b sharing inter members.
double OverlapFromCounts(size_t inter, size_t a, size_t b);

// How many values two ascending, repeat-free sequences share, in one merge pass
// (the packed shingle and hash sets are kept sorted for this).
template <typename A, typename B>
size_t SortedIntersectionSize(const A& a, const B& b) {
  size_t n = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n;
      ++i;
      ++j;
    }
  }
  return n;
}

}  // namespace tendra::ngram
