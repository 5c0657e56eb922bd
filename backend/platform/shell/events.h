// Events from the back end to the page. The event bus hands every event to
// EventHub::Emit (the emitter it is given at window start); the hub encodes it
// once and passes it to every open subscription: one per server-sent event
// stream of the bridge, and the window's listener.
//
// Emit never blocks on a reader: each subscription keeps a bounded queue and, when
// a reader falls behind, drops its oldest events. Close ends every subscription
// and refuses new ones (at shutdown, so streams let their threads go).
// Thread-safe throughout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json.h"

namespace tendra::shell {

// One event as the page receives it: {"name": …, "data": …}, compact, one line.
std::string EncodeEvent(std::string_view name, const Json& data);

class Subscription {
 public:
  explicit Subscription(size_t maxQueued) : maxQueued_(maxQueued) {}

  // The next encoded event; nullopt after the timeout (a heartbeat is due) or
  // once the subscription is closed (Closed() tells which).
  std::optional<std::string> Next(std::chrono::milliseconds timeout);
  bool Closed() const;

 private:
  friend class EventHub;
  void Push(const std::string& encoded);
  void Close();

  const size_t maxQueued_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class EventHub {
 public:
  static constexpr size_t kDefaultMaxStreams = 8;
  static constexpr size_t kMaxQueued = 1024;

  explicit EventHub(size_t maxStreams = kDefaultMaxStreams) : maxStreams_(maxStreams) {}

  // The emitter's one method, called from any thread.
  void Emit(std::string_view name, const Json& data);

  // A new stream subscription; nullptr when the hub is closed or maxStreams
  // streams are open already (a stream counts until Unsubscribe).
  std::shared_ptr<Subscription> Subscribe();
  void Unsubscribe(const std::shared_ptr<Subscription>& sub);

  // A listener called on the emitting thread with the encoded event (the
  // window door, which posts it to its own loop). It must not block.
  void SetListener(std::function<void(const std::string& encoded)> listener);

  void Close();

 private:
  const size_t maxStreams_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subs_;
  std::function<void(const std::string&)> listener_;
  bool closed_ = false;
};

}  // namespace tendra::shell
