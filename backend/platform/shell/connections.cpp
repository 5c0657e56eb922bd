#include "backend/platform/shell/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "backend/base/log.h"

namespace tendra::shell::detail {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tCloseAfter = false;
thread_local bool tWireLimitPassed = false;
// A request allowed a larger body than the connection limits (an upload) sets it.
thread_local size_t tWireBodyBytes = 0;

int Millis(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<int64_t>(d.count(), 0, 1'000'000));
}

// Waits for the socket; true when the events came before the timeout.
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, Millis(timeout));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

void PeerName(int fd, bool local, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

}  // namespace

void CloseAfterThisRequest() { tCloseAfter = true; }
bool WireLimitPassed() { return tWireLimitPassed; }
void AllowWireBodyBytes(size_t bytes) { tWireBodyBytes = bytes; }

// ---- workers ----------------------------------------------------------------------

void ElasticQueue::enqueue(std::function<void()> fn, bool streaming) {
  std::lock_guard lock(mu_);
  if (stop_) return;  // after shutdown nothing runs; dropping the task closes its connection
  jobs_.push_back({std::move(fn), streaming});
  if (jobs_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
  else cv_.notify_all();
}

void ElasticQueue::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

std::deque<ElasticQueue::Task>::iterator ElasticQueue::runnableLocked() {
  if (streaming_ < maxStreaming_) return jobs_.begin();
  return std::find_if(jobs_.begin(), jobs_.end(), [](const Task& t) { return !t.streaming; });
}

void ElasticQueue::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mu_);
      ++idle_;
      // At shutdown the queued tasks still run (streaming ones past the cap too).
      cv_.wait(lock, [&] { return stop_ ? true : runnableLocked() != jobs_.end(); });
      --idle_;
      if (jobs_.empty()) return;
      auto it = stop_ ? jobs_.begin() : runnableLocked();
      task = std::move(*it);
      jobs_.erase(it);
      if (task.streaming) ++streaming_;
    }
    try {
      task.fn();
    } catch (...) {
      log::Error("bridge connection task failed");
    }
    if (task.streaming) {
      std::lock_guard lock(mu_);
      --streaming_;
      // A streaming task that waited past the cap may run now.
      cv_.notify_all();
    }
  }
}

// ---- one connection -----------------------------------------------------------------

struct ConnectionServer::Conn {
  int fd = -1;
  std::string buf;      // read and not yet consumed, from off on
  size_t off = 0;
  size_t scanned = 0;   // bytes from off already searched for the header end
  size_t served = 0;
  Clock::time_point deadline;
  // Of the request at off, once its header block is complete: the bytes it
  // needs before a worker takes it (head and a small body), or streaming for
  // a body read on the worker as it comes.
  size_t headEnd = 0;
  size_t need = 0;
  bool streaming = false;

  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  std::string_view Pending() const { return std::string_view(buf).substr(off); }
  void Compact() {
    buf.erase(0, off);
    off = 0;
    scanned = 0;
    headEnd = 0;
    need = 0;
    streaming = false;
  }
  bool HeaderComplete() {
    if (headEnd > 0) return true;
    const std::string_view p = Pending();
    const size_t from = scanned >= 3 ? scanned - 3 : 0;
    const size_t end = p.find("\r\n\r\n", from);
    scanned = p.size();
    if (end == std::string_view::npos) return false;
    headEnd = end + 4;
    return true;
  }
  // Whether the request can go to a worker: its head is complete and so is a
  // small declared body, or its body is one to stream.
  bool Ready(size_t maxLobbyBody);
};

namespace {

bool SameWordNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// What the lobby must know of a head to hold a small body: the one declared
// length, if any, and whether anything asks for the body to be read on a
// worker (a chunked body, an expectation, more than one length). The request
// parser judges the framing itself later.
struct BodyShape {
  size_t length = 0;
  bool stream = false;
};

BodyShape ShapeOf(std::string_view head, size_t maxLobbyBody) {
  BodyShape out;
  int lengths = 0;
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const size_t start = pos + 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    pos = end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (SameWordNoCase(name, "Transfer-Encoding") || SameWordNoCase(name, "Expect")) {
      out.stream = true;
    } else if (SameWordNoCase(name, "Content-Length")) {
      ++lengths;
      size_t n = 0;
      bool digits = !value.empty() && value.size() <= 18;
      for (char c : value) {
        if (c < '0' || c > '9') digits = false;
        else n = n * 10 + static_cast<size_t>(c - '0');
      }
      if (!digits || n > maxLobbyBody) out.stream = true;
      else out.length = n;
    }
  }
  if (lengths > 1) out.stream = true;
  return out;
}

}  // namespace

bool ConnectionServer::Conn::Ready(size_t maxLobbyBody) {
  if (headEnd == 0) {
    if (!HeaderComplete()) return false;
    const BodyShape shape = ShapeOf(Pending().substr(0, headEnd), maxLobbyBody);
    streaming = shape.stream;
    need = headEnd + shape.length;
  }
  return streaming || Pending().size() >= need;
}

namespace {

// The stream cpp-httplib parses a request from: the bytes the lobby read, then
// the socket, with the body's byte limit and the read and write timeouts.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(ConnectionServer::Conn& c, const ConnectionLimits& l) : c_(c), l_(l) {}

  bool is_readable() const override { return c_.off < c_.buf.size() || WaitFor(c_.fd, POLLIN, l_.readTimeout); }

  bool is_writable() const override {
    if (!WaitFor(c_.fd, POLLOUT, l_.writeTimeout)) return false;
    // A peer that has closed reads as readable with nothing to read.
    if (WaitFor(c_.fd, POLLIN, std::chrono::milliseconds(0)) && c_.off >= c_.buf.size()) {
      char b;
      if (::recv(c_.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return true;
  }

  // Reads ahead into the connection's buffer (cpp-httplib reads lines a byte at
  // a time); what a client sent beyond this request stays there for the next.
  ssize_t read(char* ptr, size_t size) override {
    if (c_.off >= c_.buf.size()) {
      c_.buf.clear();
      c_.off = 0;
      c_.scanned = 0;
      const size_t limit = std::max(l_.maxWireBodyBytes, tWireBodyBytes);
      if (read_ >= limit) {
        tWireLimitPassed = true;
        return -1;
      }
      if (!WaitFor(c_.fd, POLLIN, l_.readTimeout)) return -1;
      char chunk[16384];
      const size_t want = std::min(sizeof chunk, limit - read_);
      ssize_t n;
      do {
        n = ::recv(c_.fd, chunk, want, MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n == 0 ? 0 : -1;
      read_ += static_cast<size_t>(n);
      c_.buf.assign(chunk, static_cast<size_t>(n));
    }
    const size_t n = std::min(size, c_.buf.size() - c_.off);
    std::memcpy(ptr, c_.buf.data() + c_.off, n);
    c_.off += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!WaitFor(c_.fd, POLLOUT, l_.writeTimeout)) return -1;
    ssize_t n;
    do {
      n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { PeerName(c_.fd, false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { PeerName(c_.fd, true, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  ConnectionServer::Conn& c_;
  const ConnectionLimits& l_;
  size_t read_ = 0;  // from the socket during this request
};

// Accepts on the listening thread and hands the socket on at once.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

// ---- the server -----------------------------------------------------------------------

ConnectionServer::ConnectionServer(ConnectionLimits limits)
    : limits_(limits),
      workers_(limits.maxThreads,
               limits.maxThreads > limits.reservedThreads ? limits.maxThreads - limits.reservedThreads : 1) {
  new_task_queue = [] { return new InlineQueue(); };
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  lobby_ = std::thread([this] { LobbyLoop(); });
}

ConnectionServer::~ConnectionServer() {
  StopConnections();
  if (wake_ >= 0) ::close(wake_);
}

void ConnectionServer::StopConnections() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  stopping_ = true;
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (lobby_.joinable()) lobby_.join();
  workers_.shutdown();
  std::lock_guard lock(mu_);
  waiting_.clear();
}

void ConnectionServer::WidenBacklog(int backlog) {
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, backlog);
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  auto conn = std::make_unique<Conn>();
  conn->fd = sock;
  Park(std::move(conn), limits_.headerDeadline);
  return true;
}

void ConnectionServer::Park(std::unique_ptr<Conn> conn, std::chrono::milliseconds wait) {
  if (stopping_) return;
  conn->deadline = Clock::now() + wait;
  std::unique_ptr<Conn> evicted;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (waiting_.size() >= limits_.maxWaiting) {
      evicted = std::move(waiting_.front());
      waiting_.pop_front();
    }
    waiting_.push_back(std::move(conn));
  }
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void ConnectionServer::LobbyLoop() {
  std::vector<pollfd> fds;
  std::vector<Conn*> order;
  for (;;) {
    if (stopping_) return;
    fds.clear();
    order.clear();
    fds.push_back({wake_, POLLIN, 0});
    auto next = Clock::now() + std::chrono::seconds(60);
    {
      std::lock_guard lock(mu_);
      for (const auto& c : waiting_) {
        fds.push_back({c->fd, POLLIN, 0});
        order.push_back(c.get());
        next = std::min(next, c->deadline);
      }
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()) +
                      std::chrono::milliseconds(1);
    const int n = ::poll(fds.data(), fds.size(), Millis(wait));
    if (n < 0 && errno != EINTR) {
      log::Error("bridge lobby poll failed", {{"error", std::string(std::strerror(errno))}});
      return;
    }
    if (stopping_) return;
    if (fds[0].revents != 0) {
      uint64_t v;
      (void)!::read(wake_, &v, sizeof v);
    }
    std::vector<std::unique_ptr<Conn>> ready, closing;
    const auto now = Clock::now();
    {
      std::lock_guard lock(mu_);
      for (size_t i = 0; i < order.size(); ++i) {
        Conn* c = order[i];
        auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& p) { return p.get() == c; });
        if (it == waiting_.end()) continue;  // evicted meanwhile
        bool take = false, drop = false;
        if (fds[i + 1].revents != 0) {
          char chunk[16384];
          const ssize_t got = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got > 0) {
            // A kept-alive connection that starts its next request gets the
            // header deadline from here.
            if (c->served > 0 && c->Pending().empty())
              c->deadline = std::max(c->deadline, now + limits_.headerDeadline);
            c->buf.append(chunk, static_cast<size_t>(got));
            if (c->Ready(limits_.maxLobbyBodyBytes)) take = true;
            else if (c->headEnd == 0 && c->Pending().size() > limits_.maxHeaderBytes) drop = true;
          } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop = true;
          }
        }
        if (!take && !drop && now >= c->deadline) drop = true;
        if (take || drop) {
          (take ? ready : closing).push_back(std::move(*it));
          waiting_.erase(it);
        }
      }
    }
    for (auto& c : ready) Dispatch(std::move(c));
    // closing's destructors close the sockets here, outside the lock.
  }
}

void ConnectionServer::Dispatch(std::unique_ptr<Conn> conn) {
  const bool streaming = conn->streaming;
  auto shared = std::make_shared<std::unique_ptr<Conn>>(std::move(conn));
  workers_.enqueue([this, shared] { Serve(std::move(*shared)); }, streaming);
}

void ConnectionServer::Serve(std::unique_ptr<Conn> conn) {
  for (;;) {
    tCloseAfter = false;
    tWireLimitPassed = false;
    tWireBodyBytes = 0;
    const bool last = ++conn->served >= limits_.maxRequestsPerConnection || stopping_;
    bool closed = false;
    bool ok = false;
    {
      ConnStream stream(*conn, limits_);
      try {
        ok = process_request(stream, last, closed, nullptr);
      } catch (...) {
        log::Error("bridge request failed");
      }
    }
    if (!ok || closed || last || tCloseAfter) return CloseGently(std::move(conn));
    conn->Compact();
    if (!conn->Ready(limits_.maxLobbyBodyBytes)) return Park(std::move(conn), limits_.keepAliveIdle);
    // A pipelined request already read in full is served at once; one that
    // streams its body takes its turn among those.
    if (conn->streaming) return Dispatch(std::move(conn));
  }
}

// Ends our side first and reads what the client still sends for a moment, so
// that closing with unread bytes does not reset the connection before the
// client has read the answer.
void ConnectionServer::CloseGently(std::unique_ptr<Conn> conn) const {
  ::shutdown(conn->fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(250);
  size_t drained = 0;
  char sink[16384];
  while (drained < (size_t{4} << 20) && Clock::now() < until &&
         WaitFor(conn->fd, POLLIN, std::chrono::milliseconds(50))) {
    const ssize_t n = ::recv(conn->fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

}  // namespace tendra::shell::detail
