#include "backend/domain/similarity/block_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace tendra::similarity {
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
    if (threads == 1) EXPECT_EQ(ran.load(), 4) << "nothing after the failing block";
  }
}

}  // namespace
}  // namespace tendra::similarity
