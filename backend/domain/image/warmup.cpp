/*
 * Runs background tasks on a bounded queue and uses one such queue to fill the cache of thumbnails
 * and previews for matched pictures. Scheduling copies the paths and the summary into a task; a
 * worker later parses the digests, finds the pictures in each file and makes the derivatives that
 * are not cached yet. One mutex guards the queue's state, and three condition variables separate
 * its waiters: workers wanting tasks, submitters wanting room and callers wanting idleness.
 */
#include "backend/domain/image/warmup.h"

#include <optional>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/extract.h"

namespace tendra::image {

// The capacity should be above zero: at zero, Submit refuses everything and SubmitWaiting blocks
// until the queue stops.
BoundedWorkQueue::BoundedWorkQueue(size_t workers, size_t capacity) : capacity_(capacity) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

BoundedWorkQueue::~BoundedWorkQueue() {
  {
    // The flag is set under the lock so that a thread between testing its condition and going to
    // sleep cannot miss the notification.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  for (auto& t : workers_) t.join();
}

bool BoundedWorkQueue::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    // Only queued tasks count here, not running ones: two workers and a capacity of 3 can hold
    // five tasks at once.
    if (stopping_ || tasks_.size() >= capacity_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool BoundedWorkQueue::SubmitWaiting(std::function<void()> task) {
  {
    std::unique_lock lock(mu_);
    ++waiting_;
    // The wait gives up the lock, so Waiting() sees this call counted only while it is really
    // waiting for room.
    room_.wait(lock, [this] { return stopping_ || tasks_.size() < capacity_; });
    --waiting_;
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

size_t BoundedWorkQueue::Waiting() {
  std::lock_guard lock(mu_);
  return waiting_;
}

void BoundedWorkQueue::WaitIdle() {
  std::unique_lock lock(mu_);
  // The queue alone is not enough, since a task being run has already left it.
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void BoundedWorkQueue::Work() {
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, and nothing left
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // Counted before the lock is released, or WaitIdle could find an empty queue and no running
    // task while this one is about to start.
    ++running_;
    lock.unlock();
    room_.notify_one();
    try {
      task();
    } catch (...) {
      // A failed warm-up only leaves the cache less full.
    }
    // Destroys what the task captured outside the lock and before it counts as ended, so WaitIdle
    // also waits for those destructors.
    task = nullptr;
    lock.lock();
    --running_;
    if (tasks_.empty() && running_ == 0) idle_.notify_all();
  }
}

namespace {

// Never destroyed: a warm-up may still run while the process exits.
BoundedWorkQueue& WarmQueue() {
  static auto* q = new BoundedWorkQueue(kWarmWorkers, kWarmQueueCapacity);
  return *q;
}

struct SummaryDigests {
  std::vector<std::string> a, b;  // per match, trimmed and lower-cased ("" when absent)
};

// A result holds at least one match, which lets the caller take front() of both lists. A single
// match that is not an object rejects the whole summary.
std::optional<SummaryDigests> ParseSummary(const std::string& text) {
  auto j = ParseJson(text, 16);
  if (!j || !j->is_object()) return std::nullopt;
  auto m = j->find("matches");
  if (m == j->end() || !m->is_array() || m->empty()) return std::nullopt;
  SummaryDigests out;
  // A missing or non-string digest becomes "", so both lists keep one entry per match.
  auto digest = [](const Json& match, const char* key) {
    auto it = match.find(key);
    if (it == match.end() || !it->is_string()) return std::string();
    return text::AsciiLower(text::TrimSpace(it->get_ref<const std::string&>()));
  };
  for (const Json& match : *m) {
    if (!match.is_object()) return std::nullopt;
    out.a.push_back(digest(match, "sha256A"));
    out.b.push_back(digest(match, "sha256B"));
  }
  return out;
}

void WarmThumbs(const std::string& path, const std::vector<std::string>& digests) {
  // The set drops repeated digests, so a picture matched several times is loaded once.
  std::set<std::string> wanted;
  for (const std::string& d : digests)
    if (!d.empty() && !HasDerivJPEG(d, "t")) wanted.insert(d);
  if (wanted.empty()) return;
  std::vector<EmbeddedImage> pictures;
  for (auto& [digest, img] : LoadImagesBySHASet(path, wanted)) pictures.push_back(std::move(img));
  // The full extraction is tried only when the direct lookup finds none of the wanted pictures.
  if (pictures.empty()) {
    auto all = ExtractFromPathCached(path);
    if (!all) return;
    for (const EmbeddedImage& img : *all)
      if (wanted.contains(img.SHA256)) pictures.push_back(img);
  }
  for (const EmbeddedImage& img : pictures) {
    if (IsNonRasterEmbed(img.Format, img.FileName)) continue;
    (void)ThumbDataURLForSHA(img.SHA256, img.Bytes());
  }
}

void WarmPreview(const std::string& path, const std::string& digest) {
  if (digest.empty() || HasDerivJPEG(digest, "p")) return;
  std::optional<EmbeddedImage> img = LoadImageBySHA(path, digest);
  if (!img) {
    auto all = ExtractFromPathCached(path);
    if (!all) return;
    img = FindBySHA(*all, digest);
    if (!img) return;
  }
  if (IsNonRasterEmbed(img->Format, img->FileName)) return;
  // A picture of exactly the limit still gets its preview; a larger one is skipped.
  if (img->Bytes().size() <= kPreviewInputLimit) (void)PreviewDataURLForSHA(digest, img->Bytes());
}

}  // namespace

void WarmMatchDerivs(const std::string& pathA, const std::string& pathB, const std::string& summaryJSON) {
  if (DerivCacheRoot().empty()) return;
  auto s = ParseSummary(summaryJSON);
  if (!s) return;
  // Thumbnails of both files come before the previews, which are made for the first match only.
  WarmThumbs(pathA, s->a);
  WarmThumbs(pathB, s->b);
  WarmPreview(pathA, s->a.front());
  WarmPreview(pathB, s->b.front());
}

void ScheduleWarmMatchDerivs(std::string_view pathA, std::string_view pathB, std::string_view summaryJSON) {
  // The views may end before the task runs, so it owns trimmed copies. A full queue drops the
  // warm-up.
  std::string a(text::TrimSpace(pathA)), b(text::TrimSpace(pathB)), js(text::TrimSpace(summaryJSON));
  if (a.empty() || b.empty() || js.empty()) return;
  (void)WarmQueue().Submit([a = std::move(a), b = std::move(b), js = std::move(js)] { WarmMatchDerivs(a, b, js); });
}

void WaitWarmIdle() { WarmQueue().WaitIdle(); }

}  // namespace tendra::image
