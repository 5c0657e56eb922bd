#include "backend/platform/shell/bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>

#include "backend/base/hash.h"
#include "backend/base/log.h"
#include "backend/base/page_text.h"
#include "backend/platform/shell/connections.h"
#include "backend/platform/shell/upload_route.h"

namespace tendra::shell {

std::string NewToken() {
  unsigned char buf[32];
  if (RAND_bytes(buf, sizeof buf) != 1) std::abort();  // no safe token, no bridge
  return hash::HexLower(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

namespace {

constexpr size_t kMaxArgDepth = 64;
constexpr std::string_view kCallPrefix = "/__bridge/call/";
constexpr std::string_view kEventsPath = "/__bridge/events";
constexpr std::string_view kImgDerivPrefix = "/img-deriv/";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of one cookie in a Cookie header, or "".
std::string_view CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && StartsWith(part, name) && part[name.size()] == '=')
      return part.substr(name.size() + 1);
  }
  return {};
}

// The path itself when it is plain ("/", "/projects"), else "/": the decoded path
// must not carry line breaks or other text into the Location header.
std::string SafeRedirectPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return "/";
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return "/";
  }
  return path;
}

bool IsChunked(const httplib::Request& req) { return req.has_header("Transfer-Encoding"); }

// Whether the request carries a body (a framing already checked by BodyFraming).
bool HasBody(const httplib::Request& req) {
  return IsChunked(req) || (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// 0 when the request's body framing is sound and within the cap, else the
// status to refuse it with at once (400 for a malformed framing, 413 for a
// declared length over the cap), before a byte of the body is read.
int BodyFraming(const httplib::Request& req, size_t cap) {
  const size_t lengths = req.get_header_value_count("Content-Length");
  const size_t encodings = req.get_header_value_count("Transfer-Encoding");
  if (lengths > 1 || encodings > 1 || (lengths == 1 && encodings == 1)) return 400;
  if (encodings == 1) {
    std::string te = req.get_header_value("Transfer-Encoding");
    for (char& c : te) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return te == "chunked" ? 0 : 400;
  }
  if (lengths == 1) {
    const std::string v = req.get_header_value("Content-Length");
    // Digits only: no sign, no blanks, no value past what a length can be.
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) return 400;
    uint64_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n > cap ? 413 : 0;
  }
  return 0;
}

void Refuse(httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_header("Connection", "close");
  // The body, if any, stays unread: the connection must not read it as the next request.
  detail::CloseAfterThisRequest();
  res.set_content(why, "text/plain; charset=utf-8");
}

void Apply(const HttpResponse& from, httplib::Response& to) {
  to.status = from.status;
  // A header the answer sets replaces the server's default of that name.
  for (const auto& [k, v] : from.headers) to.headers.erase(k);
  for (const auto& [k, v] : from.headers) to.set_header(k.c_str(), v);
  to.set_content(from.body, from.contentType.empty() ? "application/octet-stream" : from.contentType.c_str());
}

}  // namespace

namespace detail {
std::string PageError(const Error& err, std::string_view where) {
  std::string shown = PageErrorText(err.Text());
  // The whole chain, in the words it was made in, stays for the log.
  if (shown != err.Text()) log::Warn("call failed", {{"path", std::string(where)}, {"err", err.Text()}});
  return shown;
}
}  // namespace detail

struct Bridge::Impl {
  const Dispatcher& dispatcher;
  EventHub& events;
  const AssetServer& assets;
  Middleware middleware;
  BridgeOptions options;
  detail::ConnectionServer server;
  UploadHandler upload;
  std::string token;
  int port = 0;

  Impl(const Dispatcher& d, EventHub& e, const AssetServer& a, Middleware m, BridgeOptions o)
      : dispatcher(d), events(e), assets(a), middleware(std::move(m)), options(o), server(Limits(o)) {}

  static size_t WireRoom(size_t cap) { return cap + std::max(cap / 4, size_t{1} << 20); }

  static detail::ConnectionLimits Limits(const BridgeOptions& o) {
    detail::ConnectionLimits l;
    l.headerDeadline = o.headerTimeout;
    l.keepAliveIdle = o.keepAliveTimeout;
    l.maxWaiting = o.maxWaitingConnections;
    l.maxThreads = o.maxThreads;
    l.reservedThreads = o.reservedThreads;
    l.readTimeout = o.bodyStallTimeout;
    // Room for the chunk framing around a body at the cap; past it the read
    // fails. An upload raises it to its own cap for its request (WireRoom).
    l.maxWireBodyBytes = WireRoom(o.maxBodyBytes);
    return l;
  }

  // Refuses a bad body framing, or a declared body over the cap (an upload's
  // own for an upload), before any of the body is read.
  bool RefuseBody(const httplib::Request& req, httplib::Response& res) const {
    switch (BodyFraming(req, detail::IsUpload(req) ? options.maxUploadBytes : options.maxBodyBytes)) {
      case 0:
        return false;
      case 413:
        Refuse(res, 413, "request body too large");
        return true;
      default:
        Refuse(res, 400, "bad request body framing");
        return true;
    }
  }

  bool HostAllowed(const std::string& host) const {
    const std::string p = ":" + std::to_string(port);
    return host == "127.0.0.1" + p || host == "localhost" + p;
  }
  bool OriginAllowed(const std::string& origin) const {
    const std::string p = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
  }
  bool HasToken(const httplib::Request& req) const {
    if (req.has_header(kTokenHeader.data()) && SameSecret(req.get_header_value(kTokenHeader.data()), token))
      return true;
    for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
      if (SameSecret(CookieValue(req.get_header_value("Cookie", i), kSessionCookie), token)) return true;
    }
    return false;
  }

  httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) const {
    using R = httplib::Server::HandlerResponse;
    if (RefuseBody(req, res)) return R::Handled;
    if (req.method == "CONNECT" || req.method == "TRACE" || req.method == "PRI") {
      Refuse(res, 405, "method not allowed");
      return R::Handled;
    }
    // Only a call or an upload reads its body; any other body is left unread.
    if (HasBody(req) && !(req.method == "POST" && (StartsWith(req.path, kCallPrefix) || detail::IsUpload(req))))
      detail::CloseAfterThisRequest();
    if (req.get_header_value_count("Host") != 1 || !HostAllowed(req.get_header_value("Host"))) {
      Refuse(res, 403, "forbidden host");
      return R::Handled;
    }
    if (req.has_header("Origin") &&
        (req.get_header_value_count("Origin") != 1 || !OriginAllowed(req.get_header_value("Origin")))) {
      Refuse(res, 403, "forbidden origin");
      return R::Handled;
    }
    if (req.has_param("launch")) {
      if (!SameSecret(req.get_param_value("launch"), token)) {
        Refuse(res, 403, "bad launch token");
        return R::Handled;
      }
      res.status = 303;
      res.set_header("Set-Cookie",
                     std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", SafeRedirectPath(req.path));
      res.set_header("Cache-Control", "no-store");
      return R::Handled;
    }
    const bool guarded = StartsWith(req.path, "/__bridge/") || StartsWith(req.path, kImgDerivPrefix);
    if (guarded && !HasToken(req)) {
      Refuse(res, 403, "missing or bad token");
      return R::Handled;
    }
    return R::Unhandled;
  }

  // The body, counted as it arrives in whatever encoding; nullopt once the
  // answer is set (413 past the cap, 400 for a body that breaks off).
  std::optional<std::string> ReadBody(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) const {
    std::string body;
    if (!HasBody(req)) return body;
    const size_t cap = options.maxBodyBytes;
    bool over = false;
    const bool ok = reader([&](const char* data, size_t n) {
      if (n > cap - body.size()) {
        over = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (over || detail::WireLimitPassed()) {
      Refuse(res, 413, "request body too large");
      return std::nullopt;
    }
    if (!ok) {
      Refuse(res, 400, "bad request body");
      return std::nullopt;
    }
    return body;
  }

  void HandleCall(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) const {
    const auto body = ReadBody(req, res, reader);
    if (!body) return;
    res.set_header("Cache-Control", "no-store");
    const std::string_view rest = std::string_view(req.path).substr(kCallPrefix.size());
    const auto slash = rest.find('/');
    Json reply = Json::object();
    auto answer = [&](Result<Json> r) {
      if (r) reply["result"] = std::move(*r);
      else reply["error"] = detail::PageError(r.error(), req.path);
      res.set_content(DumpJson(reply), "application/json");
    };
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
      return answer(Fail("[ERR_INVALID_ARG] call path must be /__bridge/call/<Service>/<Method>"));
    }
    const std::string type = req.get_header_value("Content-Type");
    if (!StartsWith(type, "application/json")) {
      res.status = 415;
      return answer(Fail("[ERR_INVALID_ARG] arguments must be sent as application/json"));
    }
    auto args = ParseJson(*body, kMaxArgDepth);
    if (!args) return answer(WrapFail("[ERR_INVALID_ARG] arguments are not JSON", args.error()));
    answer(dispatcher.Call(rest.substr(0, slash), rest.substr(slash + 1), *args));
  }

  void HandleEvents(const httplib::Request&, httplib::Response& res) {
    auto sub = events.Subscribe();
    if (!sub) {
      Refuse(res, 503, "too many event streams");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto first = std::make_shared<bool>(true);
    const auto heartbeat = options.heartbeat;
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub, first, heartbeat](size_t, httplib::DataSink& sink) {
          if (*first) {
            *first = false;
            const std::string hello = "retry: 2000\n: connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          if (!sink.is_writable()) return false;
          auto ev = sub->Next(heartbeat);
          if (!ev) {
            if (sub->Closed()) {
              sink.done();
              return true;
            }
            const std::string ping = ": ping\n\n";
            return sink.write(ping.data(), ping.size());
          }
          const std::string frame = "data: " + *ev + "\n\n";
          return sink.write(frame.data(), frame.size());
        },
        [this, sub](bool) { events.Unsubscribe(sub); });
  }

  void HandleOther(const httplib::Request& req, httplib::Response& res) const {
    HttpRequest r{req.method, req.path};
    HttpResponse out;
    if (middleware) {
      bool handled = false;
      try {
        handled = middleware(r, out);
      } catch (const std::exception& e) {
        log::Error("asset middleware failed", {{"error", e.what()}});
        Refuse(res, 500, "internal error");
        return;
      }
      if (handled) return Apply(out, res);
    }
    if (StartsWith(req.path, "/__bridge/") || StartsWith(req.path, kImgDerivPrefix)) {
      Refuse(res, 404, "not found");
      return;
    }
    Apply(assets.Serve(r), res);
  }
};

Bridge::Bridge(const Dispatcher& dispatcher, EventHub& events, const AssetServer& assets, Middleware middleware,
               BridgeOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, events, assets, std::move(middleware), options)), token_(NewToken()) {
  impl_->token = token_;
}

Bridge::~Bridge() { Stop(); }

std::string Bridge::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string Bridge::LaunchAddress() const { return Origin() + "/?launch=" + token_; }

void Bridge::SetUploadHandler(UploadHandler handler) { impl_->upload = std::move(handler); }

Status Bridge::Start() {
  auto& svr = impl_->server;
  svr.set_payload_max_length(std::max(impl_->options.maxBodyBytes, impl_->options.maxUploadBytes));
  // The lobby keeps the keep-alive time; these are what the answers announce
  // and the socket timeouts cpp-httplib sets on accepted sockets.
  svr.set_keep_alive_timeout(std::max<time_t>(1, impl_->options.keepAliveTimeout.count() / 1000));
  svr.set_keep_alive_max_count(1000);
  svr.set_read_timeout(std::max<time_t>(1, impl_->options.bodyStallTimeout.count() / 1000), 0);
  svr.set_write_timeout(30, 0);
  // A call whose declared body is refused is answered before "100 Continue" invites it.
  svr.set_expect_100_continue_handler([this](const httplib::Request& q, httplib::Response& s) {
    return impl_->RefuseBody(q, s) ? s.status : 100;
  });
  svr.set_default_headers({
      {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  });
  svr.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& s) { return impl_->Gate(q, s); });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Refuse(res, 500, "internal error");
  });
  svr.Post(std::string(kUploadPrefix) + ".*",
           [this](const httplib::Request& q, httplib::Response& s, const httplib::ContentReader& r) {
             detail::AllowWireBodyBytes(Impl::WireRoom(impl_->options.maxUploadBytes));
             detail::ServeUpload(q, s, r, impl_->upload, impl_->options.maxUploadBytes);
           });
  svr.Post(R"(/__bridge/call/.*)", [this](const httplib::Request& q, httplib::Response& s,
                                          const httplib::ContentReader& r) { impl_->HandleCall(q, s, r); });
  svr.Get(std::string(kEventsPath), [this](const httplib::Request& q, httplib::Response& s) { impl_->HandleEvents(q, s); });
  const auto other = [this](const httplib::Request& q, httplib::Response& s) { impl_->HandleOther(q, s); };
  // Bodies of other requests are never read (the gate closes their connection
  // after the answer), so the handlers that take a reader stand for these methods.
  const auto otherWithBody = [this](const httplib::Request& q, httplib::Response& s, const httplib::ContentReader&) {
    impl_->HandleOther(q, s);
  };
  svr.Get(".*", other);
  svr.Post(".*", otherWithBody);
  svr.Put(".*", otherWithBody);
  svr.Patch(".*", otherWithBody);
  svr.Delete(".*", otherWithBody);
  svr.Options(".*", other);

  // Address reuse only: a port another program listens on stays its own, so a
  // second copy falls back to a free port instead of sharing the first one's
  // connections.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  const int preferred = impl_->options.port;
  if (preferred > 0 && svr.bind_to_port("127.0.0.1", preferred)) {
    port_ = preferred;
  } else {
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return Fail("start bridge: cannot bind 127.0.0.1");
  }
  impl_->port = port_;
  svr.WidenBacklog(512);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so Stop must not race ahead of it.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!impl_->server.is_running()) return Fail("start bridge: the server did not start");
  return Ok();
}

void Bridge::Stop() {
  if (stopped_) return;
  stopped_ = true;
  impl_->events.Close();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
  impl_->server.StopConnections();
}

}  // namespace tendra::shell
