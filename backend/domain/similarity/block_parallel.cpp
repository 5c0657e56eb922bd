/*
 * Runs a callback once per item index across threads; the largest-first variant only permutes the
 * indexes, then goes through the plain one.
 */
#include "backend/domain/similarity/block_parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {

void SpreadOverProcessors(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
  // for.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ForEachBlock(memguard::ShouldSerialize() ? 1 : processors, count, work);
}

void SpreadOverProcessorsLargestFirst(size_t count, const std::function<size_t(size_t)>& size,
                                      const std::function<void(size_t)>& work) {
  std::vector<size_t> order(count);
  // Sizes are read once per item, on the calling thread, so the sort compares fixed values.
  std::vector<size_t> sizes(count);
  for (size_t k = 0; k < count; ++k) {
    order[k] = k;
    sizes[k] = size(k);
  }
  // Sizes 5, 9, 9 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return sizes[x] > sizes[y]; });
  SpreadOverProcessors(count, [&](size_t i) { work(order[i]); });
}

}  // namespace tendra::similarity
