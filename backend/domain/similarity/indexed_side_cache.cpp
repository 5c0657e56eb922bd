/*
 * Keeps built sides so that callers asking for the same document and limits share one build. Get
 * finds or creates an entry, lets one caller build while others for that key wait, and then drops
 * the least recently used sides beyond the byte bound. A memory release hook can empty the cache
 * from another thread.
 */
#include "backend/domain/similarity/indexed_side_cache.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {

struct IndexedSideCache::Held {
  struct Entry {
    std::shared_ptr<const void> document;
    // Taken before mu, never while holding it, so a long build does not block callers for other
    // keys.
    std::mutex buildMu;
    IndexedSidePtr side;  // under mu
    uint64_t usedAt = 0;  // under mu
  };
  using Key = std::tuple<const void*, int, int>;

  explicit Held(size_t bound) : maxBytes(bound) {}

  // mu held.
  void letGoPast(size_t bound) {
    // With sides of 40, 30 and 50 bytes and a bound of 100, dropping the oldest leaves 80. The
    // entry itself stays and can be built again.
    while (heldBytes > bound) {
      Entry* oldest = nullptr;
      for (auto& [key, e] : entries) {
        if (e->side && (!oldest || e->usedAt < oldest->usedAt)) oldest = e.get();
      }
      if (!oldest) return;
      heldBytes -= oldest->side->Bytes;
      oldest->side.reset();
    }
  }

  const size_t maxBytes;
  std::mutex mu;
  std::map<Key, std::shared_ptr<Entry>> entries;
  size_t heldBytes = 0;
  uint64_t clock = 0;
  int builds = 0;
};

// An eighth of the soft memory limit, so 4096 MiB allows 512 MiB; the same amount applies when no
// limit is set.
size_t HeldSideBound() {
  const uint64_t budget = memguard::SoftLimit();
  return budget > 0 ? static_cast<size_t>(budget / 8) : static_cast<size_t>(512 * memguard::kMiB);
}

IndexedSideCache::IndexedSideCache(size_t maxBytes) : held_(std::make_shared<Held>(maxBytes)) {
  // The release may run on any thread, even as the cache goes.
  std::weak_ptr<Held> weak = held_;
  // The weak pointer keeps the hook from extending the life of the held state.
  releaseHook_ = memguard::AddReleaseHook([weak] {
    if (auto held = weak.lock()) {
      std::lock_guard lock(held->mu);
      held->letGoPast(0);
    }
  });
}

IndexedSideCache::~IndexedSideCache() { memguard::RemoveReleaseHook(releaseHook_); }

Result<IndexedSidePtr> IndexedSideCache::Get(std::shared_ptr<const void> document, int n, int maxParagraphs,
                                             const std::function<Result<IndexedSidePtr>()>& build) {
  Held& h = *held_;
  const Held::Key key{document.get(), n, maxParagraphs};
  std::shared_ptr<Held::Entry> entry;
  {
    std::lock_guard lock(h.mu);
    auto& slot = h.entries[key];
    if (!slot) {
      slot = std::make_shared<Held::Entry>();
      // Owning the document keeps its address from being reused, which matters because the key is
      // the bare pointer.
      slot->document = std::move(document);
    }
    entry = slot;
    entry->usedAt = ++h.clock;
    if (entry->side) return entry->side;
  }
  // One builder per side; the others wait here and then find it built.
  std::lock_guard building(entry->buildMu);
  {
    std::lock_guard lock(h.mu);
    // Another caller may have finished the build while this one waited.
    if (entry->side) return entry->side;
  }
  auto built = build();
  // A failed build stores nothing, so the next caller tries again.
  if (!built) return built;
  std::lock_guard lock(h.mu);
  ++h.builds;
  entry->side = *built;
  h.heldBytes += entry->side->Bytes;
  // May drop even the side just built if it exceeds the bound alone; the caller still receives it
  // through built.
  h.letGoPast(h.maxBytes);
  return built;
}

int IndexedSideCache::Builds() const {
  std::lock_guard lock(held_->mu);
  return held_->builds;
}

void IndexedSideCache::LetGoAll() {
  std::lock_guard lock(held_->mu);
  held_->letGoPast(0);
}

}  // namespace tendra::similarity
