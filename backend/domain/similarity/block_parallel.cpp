#include "backend/domain/similarity/block_parallel.h"

#include <algorithm>
#include <thread>

#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {

void SpreadOverProcessors(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ForEachBlock(memguard::ShouldSerialize() ? 1 : processors, count, work);
}

}  // namespace tendra::similarity
