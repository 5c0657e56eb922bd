/*
 * Hands out block indexes from one shared atomic counter to the caller and its helper threads, so
 * a slow block does not hold up the others. The first failure raises a flag that is checked before
 * each new block. The exception kept is the one with the lowest index, rethrown after the helpers
 * have joined.
 */
#include "backend/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tendra::parallel {

void ForEachBlock(int threads, size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  const size_t n = std::min(count, static_cast<size_t>(std::max(1, threads)));
  if (n <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  std::exception_ptr first;
  size_t firstAt = count;
  auto run = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(mu);
        if (i < firstAt) {
          firstAt = i;
          first = std::current_exception();
        }
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(n - 1);
    try {
      for (size_t t = 1; t < n; ++t) helpers.emplace_back(run);
    } catch (const std::system_error&) {
      // No thread to be had: the threads already started and this one do it all.
    }
    run();
  }
  // The helpers joined when their vector went out of scope, so first is read without the mutex.
  if (first) std::rethrow_exception(first);
}

void ForEachRun(int threads, size_t count, size_t grain, const std::function<void(size_t, size_t)>& work) {
  grain = std::max<size_t>(grain, 1);
  // Rounded up: a count of 10 with grain 4 gives 3 runs, [0,4), [4,8) and [8,10).
  ForEachBlock(threads, (count + grain - 1) / grain,
               [&](size_t r) { work(r * grain, std::min(count, (r + 1) * grain)); });
}

}  // namespace tendra::parallel
