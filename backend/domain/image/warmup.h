// The derivative warm-up: after a compare run stores a pair's image summary,
// thumbnails of the pair's matched pictures (and previews of its first match)
// are made in the background, so the pair workspace opens quickly.
//
// Warm-up tasks run on one process-wide queue with two workers; they outlive
// the job that scheduled them. A task that fails or throws only leaves the
// cache less full; nothing is reported.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tendra::image {

// A fixed number of workers over a queue of bounded length. A task that
// throws is caught and ends alone; the workers go on. Submit never blocks: a
// task that finds the queue full is dropped (false). SubmitWaiting waits for
// room instead, so its task is never lost; it gives false only once the queue
// is being destroyed.
class BoundedWorkQueue {
 public:
  BoundedWorkQueue(size_t workers, size_t capacity);
  ~BoundedWorkQueue();  // finishes the tasks already queued
  BoundedWorkQueue(const BoundedWorkQueue&) = delete;
  BoundedWorkQueue& operator=(const BoundedWorkQueue&) = delete;

  bool Submit(std::function<void()> task);
  bool SubmitWaiting(std::function<void()> task);
  // How many SubmitWaiting calls are waiting for room now.
  size_t Waiting();
  // Blocks until no task is queued or running.
  void WaitIdle();

 private:
  void Work();

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable wake_, idle_, room_;
  std::deque<std::function<void()>> tasks_;
  size_t running_ = 0;
  size_t waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

inline constexpr size_t kWarmWorkers = 2;
inline constexpr size_t kWarmQueueCapacity = 256;

// Schedules the warm-up of one pair and returns at once; does nothing when a
// path or the summary is blank.
void ScheduleWarmMatchDerivs(std::string_view pathA, std::string_view pathB, std::string_view summaryJSON);

// The warm-up itself, run on the caller's thread.
void WarmMatchDerivs(const std::string& pathA, const std::string& pathB, const std::string& summaryJSON);

// Blocks until every scheduled warm-up has ended (tests, shutdown).
void WaitWarmIdle();

}  // namespace tendra::image
