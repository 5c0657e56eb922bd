// Character n-gram shingles and two set measures over them. A shingle is a run of
// n consecutive runes (invalid UTF-8 bytes count as one rune each, U+FFFD).
// Pure functions, safe on any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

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
