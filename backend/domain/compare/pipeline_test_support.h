// Test support: a job held tracked by a pipeline, as a running job body holds
// it, so that Cancel, HasLiveJobs and the orphan reclaim see the job.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "backend/domain/compare/pipeline.h"

namespace tendra::compare {

// The body runs on its own thread from construction until Release (or the
// destructor). onStop, when given, is the body's own ending: it runs on that
// thread once the job is signalled, and the body returns after it. Without it
// the body never looks at the signal and holds until released.
class TrackedHold {
 public:
  TrackedHold(Pipeline& pipeline, const std::string& jobId, std::function<void()> onStop = nullptr)
      : onStop_(std::move(onStop)) {
    auto tracked = started_.get_future();
    body_ = std::thread([this, &pipeline, jobId] {
      Job job;
      job.ID = jobId;
      (void)pipeline.RunTracked({}, job, [&](const CancelToken& token, Job&) -> Status {
        started_.set_value();
        std::unique_lock lock(mu_);
        if (!onStop_) {
          cv_.wait(lock, [&] { return released_; });
          return {};
        }
        cv_.wait(lock, token, [&] { return released_; });
        lock.unlock();
        if (token.stop_requested()) onStop_();
        return {};
      });
    });
    tracked.wait();
  }
  ~TrackedHold() { Release(); }
  TrackedHold(const TrackedHold&) = delete;
  TrackedHold& operator=(const TrackedHold&) = delete;

  // Lets the body return, and waits until it has.
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    if (body_.joinable()) body_.join();
  }

 private:
  std::function<void()> onStop_;
  std::promise<void> started_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool released_ = false;
  std::thread body_;
};

}  // namespace tendra::compare
