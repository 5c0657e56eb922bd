// The extraction cache: the pictures, bytes included, of the files used last.
#include <sys/stat.h>

#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>

#include "backend/domain/image/extract.h"

namespace tendra::image {

namespace {

// Entries are found by path, but a hit needs all three fields to match, so a file changed in time
// or size is extracted again.
struct Key {
  std::string path;
  int64_t mtime = 0;  // Unix nanoseconds
  int64_t size = 0;
  bool operator==(const Key&) const = default;
};

struct Entry {
  Key key;
  std::vector<EmbeddedImage> imgs;
  // The sum as counted on insertion, so that Remove subtracts exactly what Put added to the total.
  uint64_t bytes = 0;
};

uint64_t BytesOf(const std::vector<EmbeddedImage>& imgs) {
  uint64_t n = 0;
  for (const auto& img : imgs) n += img.Bytes().size();
  return n;
}

// Each path in entries_ appears once in order_, and total_ is the sum of the entries' bytes. The
// public methods take the lock; Touch and Remove expect it to be held, and locking again there
// would deadlock.
class Cache {
 public:
  std::optional<std::vector<EmbeddedImage>> Get(const Key& key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key.path);
    // A stale entry is left in place here; Put replaces it once the new result is ready.
    if (it == entries_.end() || !(it->second.key == key)) return std::nullopt;
    Touch(key.path);
    return it->second.imgs;
  }

  // Stores the list unless a matching entry arrived meanwhile; returns the
  // stored list (the earlier one when there was).
  std::vector<EmbeddedImage> Put(const Key& key, std::vector<EmbeddedImage> imgs) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key.path);
    if (it != entries_.end() && it->second.key == key) {
      Touch(key.path);
      return it->second.imgs;
    }
    const uint64_t bytes = BytesOf(imgs);
    // The stale entry goes before the size test, so it is dropped even when the new list is too
    // large to keep.
    if (it != entries_.end()) Remove(key.path);
    if (bytes > maxBytes_) return imgs;
    // Copying the list is cheap in picture data: the copies share the same read-only bytes.
    entries_[key.path] = Entry{key, imgs, bytes};
    total_ += bytes;
    order_.push_back(key.path);
    while (order_.size() > kExtractCacheEntries || total_ > maxBytes_) Remove(order_.front());
    return imgs;
  }

  void Clear(uint64_t maxBytes) {
    std::lock_guard lock(mu_);
    maxBytes_ = maxBytes;
    entries_.clear();
    order_.clear();
    total_ = 0;
  }

 private:
  void Touch(const std::string& path) {
    // The search is linear, but the list is short, being held to kExtractCacheEntries.
    order_.remove(path);
    order_.push_back(path);
  }
  void Remove(const std::string& path) {
    auto it = entries_.find(path);
    if (it != entries_.end()) {
      total_ -= it->second.bytes;
      entries_.erase(it);
    }
    order_.remove(path);
  }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // least recently used first
  uint64_t total_ = 0;
  uint64_t maxBytes_ = kExtractCacheMaxBytes;
};

// Never destroyed: a background warm-up may still use it while the process exits.
Cache& TheCache() {
  static auto* c = new Cache;
  return *c;
}

Key KeyOf(const std::string& path) {
  Key k;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  k.path = ec ? path : abs.string();
  struct stat st {};
  // If the file cannot be examined, time and size stay 0, and the extraction that follows reports
  // any error.
  if (::stat(k.path.c_str(), &st) == 0) {
    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5,000,000,007.
    k.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    k.size = static_cast<int64_t>(st.st_size);
  }
  return k;
}

}  // namespace

Result<std::vector<EmbeddedImage>> ExtractFromPathCached(const std::string& path) {
  // The key is taken before reading. If the file changes meanwhile, the result is stored under the
  // old time and size, and the next call misses.
  const Key key = KeyOf(path);
  if (auto hit = TheCache().Get(key)) return std::move(*hit);
  auto imgs = ExtractFromPath(path);
  if (!imgs) return Fail(imgs.error());
  // No lock is held during extraction, so two threads may read the same file; Put then hands both
  // the list stored first.
  return TheCache().Put(key, std::move(*imgs));
}

void ResetExtractCache(uint64_t maxBytes) { TheCache().Clear(maxBytes); }

}  // namespace tendra::image
