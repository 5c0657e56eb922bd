// What the pairs of one analysis read of each document alone, worked out once
// for all the pairs the document is in: its index side, what the candidate
// collection reads of it (the document cut to the paragraph limit, its
// comparable paragraphs, text and winnowing numbering) and two figures, the
// content digest that orders a pair's reading and the rune count its evidence
// score divides by. A document of a 20-bid analysis is in 19 pairs, and its
// side (clean texts, windows, postings, gram counts) is most of what a pair
// index costs to build.
//
// Held sides and collection figures are bounded in bytes together: past the
// bound the document used longest ago lets both go (a pair still reading them
// keeps them alive) and they are built again when asked for, and the memory
// guard's release lets all of them go, so memory stays bounded whatever the
// documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "backend/base/error.h"
#include "backend/domain/similarity/candidates.h"
#include "backend/domain/similarity/paragraph_index.h"

namespace tendra::similarity {

// The bound of an analysis's held sides: an eighth of the process's memory
// budget, 512 MiB while no budget is known.
size_t HeldSideBound();

class SideCache {
 public:
  explicit SideCache(size_t maxBytes = HeldSideBound());
  ~SideCache();
  SideCache(const SideCache&) = delete;
  SideCache& operator=(const SideCache&) = delete;

  // The side of `document` (held, so that its address stays its own) under
  // the minimum overlap n and paragraph limit: built by `build` on the first
  // ask, while later askers of the same side wait for it. A failed build (a
  // cancellation) keeps nothing, so the next ask builds again.
  Result<IndexedSidePtr> Get(std::shared_ptr<const void> document, int n, int maxParagraphs,
                             const std::function<Result<IndexedSidePtr>()>& build);

  // What the collection reads of `document` under n and the paragraph limit,
  // with the fingerprint it was given: worked out by `build` on the first ask
  // (later askers wait for it), and again when asked with another fingerprint.
  CollectSidePtr Collect(std::shared_ptr<const void> document, int n, int maxParagraphs,
                         const fingerprint::Fingerprint* fingerprint, const std::function<CollectSidePtr()>& build);

  // One of the document's figures under n and the paragraph limit, worked out
  // by `compute` on the first ask. Figures are a few bytes and never let go.
  enum class Figure { ContentDigest, RuneCount };
  uint64_t FigureOf(std::shared_ptr<const void> document, int n, int maxParagraphs, Figure figure,
                    const std::function<uint64_t()>& compute);

  // Sides built so far (each rebuild after a let-go counts again).
  int Builds() const;
  // Collection figures worked out so far (each rebuild counts again).
  int CollectBuilds() const;
  // Bytes held now, sides and collection figures together.
  size_t HeldBytes() const;
  // The bound those bytes are kept under.
  size_t Bound() const;
  // Lets every held side go (what the memory guard's release asks).
  void LetGoAll();

 private:
  struct Held;
  std::shared_ptr<Held> held_;
  int releaseHook_ = 0;
};

}  // namespace tendra::similarity
