// The index sides of an analysis's documents, each built once for all the
// pairs the document is in. A document of a 20-bid analysis is in 19 pairs, and
// its side (clean texts, windows, postings, gram counts) is most of what a pair
// index costs to build.
//
// Held sides are bounded in bytes: past the bound the side used longest ago is
// let go (a pair still reading it keeps it alive) and built again when asked
// for, and the memory guard's release lets every held side go, so memory stays
// bounded whatever the documents.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "backend/base/error.h"
#include "backend/domain/similarity/paragraph_index.h"

namespace tendra::similarity {

// The bound of an analysis's held sides: an eighth of the process's memory
// budget, 512 MiB while no budget is known.
size_t HeldSideBound();

class IndexedSideCache {
 public:
  explicit IndexedSideCache(size_t maxBytes = HeldSideBound());
  ~IndexedSideCache();
  IndexedSideCache(const IndexedSideCache&) = delete;
  IndexedSideCache& operator=(const IndexedSideCache&) = delete;

  // The side of `document` (held, so that its address stays its own) under
  // the minimum overlap n and paragraph limit: built by `build` on the first
  // ask, while later askers of the same side wait for it. A failed build (a
  // cancellation) keeps nothing, so the next ask builds again.
  Result<IndexedSidePtr> Get(std::shared_ptr<const void> document, int n, int maxParagraphs,
                             const std::function<Result<IndexedSidePtr>()>& build);

  // Sides built so far (each rebuild after a let-go counts again).
  int Builds() const;
  // Lets every held side go (what the memory guard's release asks).
  void LetGoAll();

 private:
  struct Held;
  std::shared_ptr<Held> held_;
  int releaseHook_ = 0;
};

}  // namespace tendra::similarity
