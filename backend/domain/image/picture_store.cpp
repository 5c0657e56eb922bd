/*
 * Keeps the picture fingerprints read from files and hands callers a shared list for each path. A
 * path index and a use-order list change together under one mutex, while a running picture total
 * decides when old lists go. Pair summaries are computed from two such lists outside the lock.
 */
#include "backend/domain/image/picture_store.h"

#include "backend/domain/image/compare.h"

namespace tendra::image {

namespace {

// A failed read is held like any other but adds nothing to the total.
size_t countOf(const PictureStore::Pictures& p) { return p ? p->size() : 0; }

}  // namespace

std::shared_ptr<const PictureStore::Pictures> PictureStore::Of(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    if (auto it = byPath_.find(path); it != byPath_.end()) {
      // Splicing moves the node without copying it, so the iterator kept in Held stays valid.
      uses_.splice(uses_.end(), uses_, it->second.use);
      return it->second.pictures;
    }
  }
  auto read = std::make_shared<const Pictures>(ExtractFingerprintsFromPath(path));
  std::lock_guard lock(mu_);
  // Two threads that read the same file at once keep the first list.
  if (auto it = byPath_.find(path); it != byPath_.end()) return it->second.pictures;
  ++reads_;
  pictures_ += countOf(*read);
  uses_.push_back(path);
  byPath_.emplace(path, Held{read, std::prev(uses_.end())});
  // The new path is exempt: with a bound of 6, a held list of 6 and a new one of 1 make 7, so the
  // older list goes.
  trim(path);
  return read;
}

void PictureStore::trim(const std::string& keep) {
  for (auto it = uses_.begin(); pictures_ > maxPictures_ && it != uses_.end();) {
    if (*it == keep) {
      ++it;
      continue;
    }
    auto at = byPath_.find(*it);
    pictures_ -= countOf(*at->second.pictures);
    byPath_.erase(at);
    it = uses_.erase(it);
  }
}

Result<std::string> PictureStore::PairSummaryJSON(const std::string& pathA, const std::string& pathB) {
  const auto a = Of(pathA);
  if (!*a) return std::string();
  const auto b = Of(pathB);
  if (!*b) return std::string();
  return image::PairSummaryJSON(ComparePairOptions(**a, **b, kSimilarThreshold, false));
}

bool PictureStore::HoldsPair(const std::string& pathA, const std::string& pathB) {
  std::lock_guard lock(mu_);
  return !pathA.empty() && !pathB.empty() && byPath_.contains(pathA) && byPath_.contains(pathB);
}

size_t PictureStore::FilesRead() {
  std::lock_guard lock(mu_);
  return reads_;
}

}  // namespace tendra::image
