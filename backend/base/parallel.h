// A share of the machine for one piece of work: its costly per-item work cut
// into blocks that a few threads take in turn. Every block writes only its own
// output, and the caller joins the outputs in block order, so the outcome never
// depends on how many threads ran or which took what.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace tendra::parallel {

// Runs work(i) for every i in [0, count) on at most `threads` threads, the
// calling thread among them (1 or less: all on the caller, in order). Blocks go
// out in ascending order to whichever thread is free; the call returns when all
// that were taken have run. A throw stops the threads from taking further blocks
// and is rethrown here; when several blocks threw, the lowest block's.
void ForEachBlock(int threads, size_t count, const std::function<void(size_t)>& work);

// ForEachBlock over runs of consecutive indexes: [0, count) cut into runs of
// `grain` (the last one shorter, grain 0 read as 1), work(begin, end) once per
// run. For work too small per index to be handed out one index at a time.
void ForEachRun(int threads, size_t count, size_t grain, const std::function<void(size_t, size_t)>& work);

// std::sort of the list on at most `threads` threads: slices sorted apart, then
// merged. Elements that compare equal may end in any order, so the outcome is
// std::sort's only where less orders the elements totally.
template <class T, class Less>
void SortOn(int threads, std::vector<T>& list, Less less) {
  constexpr size_t kLeastSlice = size_t{1} << 13;
  const size_t slices = std::min(static_cast<size_t>(std::max(1, threads)), list.size() / kLeastSlice);
  if (slices <= 1) {
    std::sort(list.begin(), list.end(), less);
    return;
  }
  std::vector<size_t> cut(slices + 1);
  for (size_t s = 0; s <= slices; ++s) cut[s] = list.size() * s / slices;
  ForEachBlock(threads, slices, [&](size_t s) {
    std::sort(list.begin() + static_cast<std::ptrdiff_t>(cut[s]), list.begin() + static_cast<std::ptrdiff_t>(cut[s + 1]),
              less);
  });
  // Neighbouring sorted runs merged pairwise until one is left, each round
  // from one list into the other. Each merge is cut into pieces at the points
  // a stable merge passes (so its outcome is std::merge's of the two runs
  // whole), and all the pieces of a round go out to the threads: the last
  // rounds, of one merge or two, ran on one thread each.
  const size_t piece = std::max(kLeastSlice, list.size() / slices);
  std::vector<T> other(list.size());
  const std::vector<T>* from = &list;
  std::vector<T>* to = &other;
  struct Piece {
    size_t a, aEnd, b, bEnd, out;
  };
  for (std::vector<size_t> runs = cut; runs.size() > 2;) {
    std::vector<Piece> pieces;
    for (size_t k = 0; k + 1 < runs.size(); k += 2) {
      // A last run without a neighbour is a merge with an empty one.
      const size_t a = runs[k], m = runs[k + 1], b = k + 2 < runs.size() ? runs[k + 2] : m;
      const size_t lenA = m - a, lenB = b - m, len = b - a;
      // How many of the first `taken` merged elements come from the first
      // run: ties go to the first run, as std::merge takes them.
      auto fromFirst = [&](size_t taken) {
        size_t lo = taken > lenB ? taken - lenB : 0, hi = std::min(taken, lenA);
        while (lo < hi) {
          const size_t i = lo + (hi - lo) / 2, j = taken - i;
          if (j > 0 && i < lenA && !less((*from)[m + j - 1], (*from)[a + i]))
            lo = i + 1;
          else
            hi = i;
        }
        return lo;
      };
      const size_t parts = std::max<size_t>(1, (len + piece - 1) / piece);
      size_t i0 = 0;
      for (size_t q = 0; q < parts; ++q) {
        const size_t k1 = len * (q + 1) / parts;
        const size_t i1 = q + 1 == parts ? lenA : fromFirst(k1);
        const size_t k0 = len * q / parts;
        pieces.push_back({a + i0, a + i1, m + (k0 - i0), m + (k1 - i1), a + k0});
        i0 = i1;
      }
    }
    ForEachBlock(threads, pieces.size(), [&](size_t q) {
      const Piece& p = pieces[q];
      auto at = [&](size_t i) { return from->begin() + static_cast<std::ptrdiff_t>(i); };
      std::merge(at(p.a), at(p.aEnd), at(p.b), at(p.bEnd), to->begin() + static_cast<std::ptrdiff_t>(p.out), less);
    });
    std::vector<size_t> next;
    for (size_t k = 0; k < runs.size(); k += 2) next.push_back(runs[k]);
    if (next.back() != runs.back()) next.push_back(runs.back());
    runs = std::move(next);
    from = to;
    to = to == &other ? &list : &other;
  }
  if (from != &list) list.swap(other);
}

}  // namespace tendra::parallel
