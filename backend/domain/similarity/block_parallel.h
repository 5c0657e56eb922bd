// One pair's share of the machine: its costly per-paragraph work cut into
// blocks that a few threads take in turn (the block helpers of base, named
// here for the matcher's code), and work spread over every processor.
#pragma once

#include <cstddef>
#include <functional>

#include "backend/base/parallel.h"

namespace tendra::similarity {

using parallel::ForEachBlock;
using parallel::ForEachRun;
using parallel::SortOn;

// ForEachBlock on a thread per processor, or on the caller alone when the
// memory guard asks heavy work to use one worker (asked once per call).
void SpreadOverProcessors(size_t count, const std::function<void(size_t)>& work);

// SpreadOverProcessors with the items handed out largest first (size(k) of item
// k, ties in index order), so that no large item is left to run alone at the
// end; work still gets each item's own index and writes its own slot.
void SpreadOverProcessorsLargestFirst(size_t count, const std::function<size_t(size_t)>& size,
                                      const std::function<void(size_t)>& work);

}  // namespace tendra::similarity
