/*
 * Keeps one entry per document address, n and paragraph limit, and hands out shared pointers to
 * what was built for it. Get and Collect take the same path: look under mu, take the entry's
 * builder lock, look again, build with mu free, then store, count the bytes and let old entries
 * go. A builder lock is taken before mu and not while mu is held; keeping that order avoids
 * deadlock.
 */
#include "backend/domain/similarity/side_cache.h"

#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {

struct SideCache::Held {
  struct Entry {
    std::shared_ptr<const void> document;
    // Separate locks let a document's side and its collection figures be built at the same time.
    std::mutex buildMu;
    std::mutex collectMu;
    IndexedSidePtr side;                 // under mu
    CollectSidePtr collect;              // under mu
    // A tick of clock, not a time. Get and Collect advance it; FigureOf does not.
    uint64_t usedAt = 0;                 // under mu
    std::optional<uint64_t> figures[2];  // under mu, by Figure
  };
  using Key = std::tuple<const void*, int, int>;

  explicit Held(size_t bound) : maxBytes(bound) {}

  // mu held.
  std::shared_ptr<Entry> entryOf(std::shared_ptr<const void> document, int n, int maxParagraphs) {
    // The key reads the address before document is moved into a new entry.
    auto& slot = entries[Key{document.get(), n, maxParagraphs}];
    if (!slot) {
      slot = std::make_shared<Entry>();
      slot->document = std::move(document);
    }
    return slot;
  }

  void letGoAll() {
    std::lock_guard lock(mu);
    letGoPast(0);
  }

  // mu held.
  static size_t bytesOf(const Entry& e) {
    return (e.side ? e.side->Bytes : 0) + (e.collect ? e.collect->Bytes : 0);
  }

  // mu held.
  void letGoPast(size_t bound) {
    // With a bound of 100 and 130 held, dropping an oldest entry of 40 leaves 90 and ends the
    // loop. Entries holding neither pointer are skipped, as they would free nothing. The entry
    // itself stays in the map with its document and figures.
    while (heldBytes > bound) {
      Entry* oldest = nullptr;
      for (auto& [key, e] : entries) {
        if ((e->side || e->collect) && (!oldest || e->usedAt < oldest->usedAt)) oldest = e.get();
      }
      if (!oldest) return;
      heldBytes -= bytesOf(*oldest);
      oldest->side.reset();
      oldest->collect.reset();
    }
  }

  const size_t maxBytes;
  std::mutex mu;
  std::map<Key, std::shared_ptr<Entry>> entries;
  // Must equal the sum of bytesOf over the entries, so it changes under mu together with the
  // pointers. Bytes must stay fixed once stored, because the same number is subtracted later.
  size_t heldBytes = 0;
  uint64_t clock = 0;
  int builds = 0;
  int collectBuilds = 0;
};

size_t HeldSideBound() {
  const uint64_t budget = memguard::SoftLimit();
  return budget > 0 ? static_cast<size_t>(budget / 8) : static_cast<size_t>(512 * memguard::kMiB);
}

SideCache::SideCache(size_t maxBytes) : held_(std::make_shared<Held>(maxBytes)) {
  // The release may run on any thread, even as the cache goes.
  std::weak_ptr<Held> weak = held_;
  // The locked pointer keeps the state alive until letGoAll returns; once the state is gone, the
  // hook does nothing.
  releaseHook_ = memguard::AddReleaseHook([weak] {
    if (auto held = weak.lock()) held->letGoAll();
  });
}

SideCache::~SideCache() { memguard::RemoveReleaseHook(releaseHook_); }

Result<IndexedSidePtr> SideCache::Get(std::shared_ptr<const void> document, int n, int maxParagraphs,
                                      const std::function<Result<IndexedSidePtr>()>& build) {
  Held& h = *held_;
  std::shared_ptr<Held::Entry> entry;
  {
    std::lock_guard lock(h.mu);
    entry = h.entryOf(std::move(document), n, maxParagraphs);
    entry->usedAt = ++h.clock;
    if (entry->side) return entry->side;
  }
  // One builder per side; the others wait here and then find it built.
  std::lock_guard building(entry->buildMu);
  {
    std::lock_guard lock(h.mu);
    if (entry->side) return entry->side;
  }
  // Runs without mu, so asks for other documents go on meanwhile. It must not ask for this same
  // side, since buildMu is not recursive, and a success must carry a non-null side.
  auto built = build();
  if (!built) return built;
  std::lock_guard lock(h.mu);
  ++h.builds;
  entry->side = *built;
  h.heldBytes += entry->side->Bytes;
  // This may drop the side just stored if it alone exceeds the bound; built still holds it for the
  // caller.
  h.letGoPast(h.maxBytes);
  return built;
}

CollectSidePtr SideCache::Collect(std::shared_ptr<const void> document, int n, int maxParagraphs,
                                  const fingerprint::Fingerprint* fingerprint,
                                  const std::function<CollectSidePtr()>& build) {
  Held& h = *held_;
  // Fingerprints are compared by address, not content. The built object must carry the very one
  // asked with, or the next ask builds again.
  auto fits = [fingerprint](const CollectSidePtr& c) { return c && c->fingerprint.get() == fingerprint; };
  std::shared_ptr<Held::Entry> entry;
  {
    std::lock_guard lock(h.mu);
    entry = h.entryOf(std::move(document), n, maxParagraphs);
    entry->usedAt = ++h.clock;
    if (fits(entry->collect)) return entry->collect;
  }
  std::lock_guard building(entry->collectMu);
  {
    std::lock_guard lock(h.mu);
    if (fits(entry->collect)) return entry->collect;
  }
  CollectSidePtr built = build();
  std::lock_guard lock(h.mu);
  ++h.collectBuilds;
  // An entry holds one collection result, so one for another fingerprint is replaced and its bytes
  // come off first: 100 held, 40 out and 50 in gives 110.
  if (entry->collect) h.heldBytes -= entry->collect->Bytes;
  entry->collect = built;
  h.heldBytes += built->Bytes;
  h.letGoPast(h.maxBytes);
  return built;
}

uint64_t SideCache::FigureOf(std::shared_ptr<const void> document, int n, int maxParagraphs, Figure figure,
                             const std::function<uint64_t()>& compute) {
  Held& h = *held_;
  const size_t at = figure == Figure::ContentDigest ? 0 : 1;
  std::shared_ptr<Held::Entry> entry;
  {
    std::lock_guard lock(h.mu);
    entry = h.entryOf(std::move(document), n, maxParagraphs);
    // The optional tells a computed 0 from a figure not yet worked out.
    if (entry->figures[at]) return *entry->figures[at];
  }
  // Two pairs may work the same figure out at once: both get the same value.
  const uint64_t value = compute();
  std::lock_guard lock(h.mu);
  entry->figures[at] = value;
  return value;
}

int SideCache::Builds() const {
  std::lock_guard lock(held_->mu);
  return held_->builds;
}

int SideCache::CollectBuilds() const {
  std::lock_guard lock(held_->mu);
  return held_->collectBuilds;
}

size_t SideCache::HeldBytes() const {
  std::lock_guard lock(held_->mu);
  return held_->heldBytes;
}

size_t SideCache::Bound() const { return held_->maxBytes; }

void SideCache::LetGoAll() { held_->letGoAll(); }

}  // namespace tendra::similarity
