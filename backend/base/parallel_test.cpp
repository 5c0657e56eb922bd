#include "backend/base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace tendra::parallel {
namespace {

// Every block runs exactly once whatever the thread count (more threads than
// blocks, none, one), and each writes only its own slot.
TEST(ForEachBlockTest, RunsEveryBlockOnce) {
  for (int threads : {-1, 0, 1, 2, 5, 64}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{300}}) {
      std::vector<int> runs(count, 0);
      ForEachBlock(threads, count, [&](size_t i) { ++runs[i]; });
      EXPECT_EQ(runs, std::vector<int>(count, 1)) << threads << " threads, " << count << " blocks";
    }
  }
}

// The caller gets the lowest failing block's exception, as one thread in order
// would have thrown it.
TEST(ForEachBlockTest, RethrowsTheLowestBlocksFailure) {
  for (int threads : {1, 4}) {
    std::atomic<int> ran{0};
    try {
      ForEachBlock(threads, 1000, [&](size_t i) {
        ++ran;
        if (i == 3 || i == 5) throw std::runtime_error("block " + std::to_string(i));
      });
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block 3") << threads << " threads";
    }
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 4) << "nothing after the failing block";
    }
  }
}


// Every index falls in exactly one run, and no run is longer than the grain.
TEST(ForEachRunTest, CoversEveryIndexOnceInBoundedRuns) {
  for (int threads : {1, 3, 16}) {
    for (size_t grain : {size_t{0}, size_t{1}, size_t{7}, size_t{64}}) {
      for (size_t count : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
        std::vector<std::atomic<int>> hits(count);
        std::atomic<bool> tooLong{false};
        ForEachRun(threads, count, grain, [&](size_t begin, size_t end) {
          if (end <= begin || end - begin > std::max<size_t>(grain, 1)) tooLong = true;
          for (size_t i = begin; i < end; ++i) ++hits[i];
        });
        EXPECT_FALSE(tooLong) << threads << " threads, grain " << grain << ", " << count;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << i << " of " << count;
      }
    }
  }
}

// For a total order the sliced sort gives std::sort's list, whatever the
// thread count and wherever the slices fall (lengths around the slice size,
// repeated keys told apart by a second field, lists already sorted or reversed).
TEST(SortOnTest, GivesTheSortedListForATotalOrder) {
  uint64_t x = 12345;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x >> 40;
  };
  for (size_t n : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192 * 2 + 1}, size_t{8192 * 5 + 37}, size_t{100000}}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<std::pair<uint64_t, int>> list;
      for (size_t i = 0; i < n; ++i) list.emplace_back(shape == 0 ? next() % 1000 : i, static_cast<int>(i));
      if (shape == 2) std::reverse(list.begin(), list.end());
      std::vector<std::pair<uint64_t, int>> want = list;
      std::sort(want.begin(), want.end());
      for (int threads : {1, 2, 3, 8}) {
        std::vector<std::pair<uint64_t, int>> got = list;
        SortOn(threads, got, std::less<std::pair<uint64_t, int>>());
        EXPECT_EQ(got, want) << n << " elements, shape " << shape << ", " << threads << " threads";
      }
    }
  }
}

// Where less leaves elements tied, each slice is std::sort's, and the merges
// keep the tied elements of an earlier slice before those of a later one, as
// merging the slices whole would: pieces of a merge cut among long runs of
// ties take none twice and lose none.
TEST(SortOnTest, MergedSlicesKeepTiesInSliceOrder) {
  uint64_t x = 777;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x >> 40;
  };
  auto byKey = [](const std::pair<uint64_t, int>& a, const std::pair<uint64_t, int>& b) { return a.first < b.first; };
  for (size_t n : {size_t{8192 * 3}, size_t{8192 * 5 + 37}, size_t{100000}}) {
    for (uint64_t keys : {uint64_t{1}, uint64_t{7}, uint64_t{5000}}) {
      std::vector<std::pair<uint64_t, int>> list;
      for (size_t i = 0; i < n; ++i) list.emplace_back(next() % keys, static_cast<int>(i));
      for (int threads : {2, 3, 5, 8}) {
        const size_t slices = std::min(static_cast<size_t>(threads), n / 8192);
        std::vector<std::pair<uint64_t, int>> want = list;
        for (size_t k = 0; k < slices; ++k)
          std::sort(want.begin() + static_cast<std::ptrdiff_t>(n * k / slices),
                    want.begin() + static_cast<std::ptrdiff_t>(n * (k + 1) / slices), byKey);
        std::stable_sort(want.begin(), want.end(), byKey);
        std::vector<std::pair<uint64_t, int>> got = list;
        SortOn(threads, got, byKey);
        EXPECT_EQ(got, want) << n << " elements, " << keys << " keys, " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace tendra::parallel
