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
  auto at = [&](size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
  ForEachBlock(threads, slices, [&](size_t s) { std::sort(at(cut[s]), at(cut[s + 1]), less); });
  // Neighbouring sorted runs merged pairwise until one is left.
  for (std::vector<size_t> runs = cut; runs.size() > 2;) {
    const size_t pairs = (runs.size() - 1) / 2;
    ForEachBlock(threads, pairs, [&](size_t k) {
      std::inplace_merge(at(runs[2 * k]), at(runs[2 * k + 1]), at(runs[2 * k + 2]), less);
    });
    std::vector<size_t> next;
    for (size_t k = 0; k < runs.size(); k += 2) next.push_back(runs[k]);
    if (next.back() != runs.back()) next.push_back(runs.back());
    runs = std::move(next);
  }
}

}  // namespace tendra::parallel
