// How a long task shows it still advances, so that whoever bounds it in time
// can tell a task that is slow but moving (a long scan, page after page) from
// one that is stuck. The task beats; the watcher reads when it last did.
#pragma once

#include <atomic>
#include <chrono>

namespace tendra {

// Thread-safe.
class Heartbeat {
 public:
  Heartbeat() { Beat(); }
  void Beat() { last_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  std::chrono::steady_clock::time_point Last() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<std::chrono::steady_clock::duration::rep> last_{0};
};

// The heartbeat of the task that runs on this thread (null when nobody watches
// it). A task that hands work to other threads takes the pointer first and
// beats it from there.
Heartbeat* CurrentHeartbeat();

// Makes a heartbeat the current thread's for the life of this object.
class ScopedHeartbeat {
 public:
  explicit ScopedHeartbeat(Heartbeat* heartbeat);
  ~ScopedHeartbeat();
  ScopedHeartbeat(const ScopedHeartbeat&) = delete;
  ScopedHeartbeat& operator=(const ScopedHeartbeat&) = delete;

 private:
  Heartbeat* previous_;
};

}  // namespace tendra
