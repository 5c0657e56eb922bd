/*
 * Spreads an emitted event to the open subscriptions and to one listener. Emit encodes it once,
 * copies the targets under the hub's lock, then pushes into each subscription's own queue, where a
 * reader waits in Next. The hub's lock is released before a subscription's lock is taken, so a
 * busy queue does not hold up Subscribe or Unsubscribe. Close is final: nothing reopens a hub or a
 * subscription.
 */
#include "backend/platform/shell/events.h"

#include <algorithm>

namespace tendra::shell {

std::string EncodeEvent(std::string_view name, const Json& data) {
  Json ev = Json::object();
  ev["name"] = std::string(name);
  ev["data"] = data;
  return DumpJson(ev);
}

std::optional<std::string> Subscription::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wakeups and an event pushed before the wait began.
  cv_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  // Closing wins over queued events: what is still in the queue is not delivered.
  if (closed_ || queue_.empty()) return std::nullopt;
  std::string out = std::move(queue_.front());
  queue_.pop_front();
  return out;
}

bool Subscription::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void Subscription::Push(const std::string& encoded) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (queue_.size() >= maxQueued_) queue_.pop_front();
    queue_.push_back(encoded);
  }
  cv_.notify_one();
}

void Subscription::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void EventHub::Emit(std::string_view name, const Json& data) {
  const std::string encoded = EncodeEvent(name, data);
  std::vector<std::shared_ptr<Subscription>> subs;
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    subs = subs_;
    listener = listener_;
  }
  for (const auto& s : subs) s->Push(encoded);
  // Called outside the lock, so a listener may call back into the hub.
  if (listener) listener(encoded);
}

std::shared_ptr<Subscription> EventHub::Subscribe() {
  std::lock_guard lock(mu_);
  if (closed_ || subs_.size() >= maxStreams_) return nullptr;
  auto sub = std::make_shared<Subscription>(kMaxQueued);
  subs_.push_back(sub);
  return sub;
}

void EventHub::Unsubscribe(const std::shared_ptr<Subscription>& sub) {
  std::lock_guard lock(mu_);
  std::erase(subs_, sub);
}

void EventHub::SetListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

void EventHub::Close() {
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    subs.swap(subs_);
    listener_ = nullptr;
  }
  for (const auto& s : subs) s->Close();
}

}  // namespace tendra::shell
