// The bridge's connection handling, in front of cpp-httplib's request parser.
//
// cpp-httplib gives each connection a thread for its whole life, and a thread
// waits for a request's headers up to the read timeout; a few idle or half-open
// sockets (no token needed to open one) would hold every thread and starve the
// page's calls. Here no thread waits for a client: every connection that has
// not yet sent a complete header block, and every kept-alive connection between
// requests, sits in one lobby that polls them all on a single thread. The lobby
// reads the header bytes itself; a connection goes to a worker only once its
// header block is complete, and back to the lobby after its answer. A header
// block must be complete within the header deadline, an idle kept-alive
// connection closes after the keep-alive time, and past the lobby's size the
// oldest waiting connection is closed to make room.
//
// Handlers mark the connection they run on through CloseAfterThisRequest (a
// body left unread, a refused request); the connection then closes after the
// answer, so no unread body is ever taken for the next request. A request's
// bytes after its header block are counted as they are read; past
// maxWireBodyBytes (or what AllowWireBodyBytes raised it to for this request)
// the read fails and WireLimitPassed() tells the handler so.
//
// Internal to the shell: only this folder includes cpp-httplib.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tendra::shell::detail {

struct ConnectionLimits {
  std::chrono::milliseconds headerDeadline{5000};
  std::chrono::milliseconds keepAliveIdle{5000};
  // Per read of a request body (a body that sends nothing for this long is
  // dropped), and per write of an answer.
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{30000};
  size_t maxHeaderBytes = size_t{64} << 10;
  // A body declared up to this size is read whole in the lobby, within the
  // header deadline, before its request takes a worker.
  size_t maxLobbyBodyBytes = size_t{64} << 10;
  size_t maxWireBodyBytes = size_t{80} << 20;
  size_t maxWaiting = 512;
  size_t maxRequestsPerConnection = 1000;
  size_t maxThreads = 64;
  // Workers that requests streaming a larger body (uploads) never take, so
  // that calls and event streams always find one.
  size_t reservedThreads = 16;
};

// For the handlers of the request being served on this thread.
void CloseAfterThisRequest();
bool WireLimitPassed();
// Lets the request being served read up to bytes of body from the wire, when
// that is more than the connection limits allow (an upload under its own cap).
void AllowWireBodyBytes(size_t bytes);

// Grows a thread per waiting task up to a cap, and keeps the threads for reuse.
// At most maxStreaming tasks marked streaming run at once; the others wait
// their turn while unmarked tasks go ahead.
class ElasticQueue final : public httplib::TaskQueue {
 public:
  ElasticQueue(size_t maxThreads, size_t maxStreaming)
      : max_(maxThreads), maxStreaming_(std::max<size_t>(1, std::min(maxStreaming, maxThreads))) {}
  explicit ElasticQueue(size_t maxThreads) : ElasticQueue(maxThreads, maxThreads) {}
  ~ElasticQueue() override { shutdown(); }
  void enqueue(std::function<void()> fn) override { enqueue(std::move(fn), false); }
  void enqueue(std::function<void()> fn, bool streaming);
  // Runs what is queued, then joins every thread. Idempotent.
  void shutdown() override;

 private:
  struct Task {
    std::function<void()> fn;
    bool streaming = false;
  };
  void Work();
  // The first task that may run now, or end(); mu_ held.
  std::deque<Task>::iterator runnableLocked();
  const size_t max_;
  const size_t maxStreaming_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t streaming_ = 0;
  bool stop_ = false;
};

class ConnectionServer final : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer() override;

  // After binding: lets the kernel queue this many connections not yet
  // accepted (cpp-httplib listens with a backlog of 5, which drops the
  // connections a page opens at once while its accept loop runs behind).
  void WidenBacklog(int backlog);

  // After stop() and the end of the listening loop: closes every waiting
  // connection and waits for the workers. Idempotent.
  void StopConnections();

  struct Conn;

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Park(std::unique_ptr<Conn> conn, std::chrono::milliseconds wait);
  void LobbyLoop();
  void Serve(std::unique_ptr<Conn> conn);
  void Dispatch(std::unique_ptr<Conn> conn);
  void CloseGently(std::unique_ptr<Conn> conn) const;

  const ConnectionLimits limits_;
  std::mutex mu_;
  std::deque<std::unique_ptr<Conn>> waiting_;  // oldest first
  int wake_ = -1;                              // eventfd
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
  ElasticQueue workers_;
  std::thread lobby_;
};

}  // namespace tendra::shell::detail
