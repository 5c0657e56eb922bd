// One pair's share of the machine: its costly per-paragraph work cut into
// blocks that a few threads take in turn. Every block writes only its own
// output, and the caller joins the outputs in block order, so the outcome never
// depends on how many threads ran or which took what.
#pragma once

#include <cstddef>
#include <functional>

namespace tendra::similarity {

// Runs work(i) for every i in [0, count) on at most `threads` threads, the
// calling thread among them (1 or less: all on the caller, in order). Blocks go
// out in ascending order to whichever thread is free; the call returns when all
// that were taken have run. A throw stops the threads from taking further blocks
// and is rethrown here; when several blocks threw, the lowest block's.
void ForEachBlock(int threads, size_t count, const std::function<void(size_t)>& work);

// ForEachBlock on a thread per processor, or on the caller alone when the
// memory guard asks heavy work to use one worker (asked once per call).
void SpreadOverProcessors(size_t count, const std::function<void(size_t)>& work);

}  // namespace tendra::similarity
