#include "backend/domain/image/picture_store.h"

#include "backend/domain/image/compare.h"

namespace tendra::image {

std::shared_ptr<const PictureStore::Pictures> PictureStore::Of(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    if (auto it = byPath_.find(path); it != byPath_.end()) return it->second;
  }
  auto read = std::make_shared<const Pictures>(ExtractFingerprintsFromPath(path));
  std::lock_guard lock(mu_);
  // Two threads that read the same file at once keep the first list.
  return byPath_.try_emplace(path, std::move(read)).first->second;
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
  return byPath_.size();
}

}  // namespace tendra::image
