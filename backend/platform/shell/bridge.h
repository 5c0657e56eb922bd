// The loopback bridge: the front door for a browser and for the browser tests.
// It serves the embedded front end, the bound methods of the dispatch table and
// the event stream on 127.0.0.1 only.
//
// The bound methods write files and start programs, so every request is checked
// before anything runs:
// - the Host header must name this server (127.0.0.1 or localhost with its port),
//   which defeats DNS rebinding; an Origin header, when present, must be this
//   server's origin; no cross-origin (CORS) header is ever sent;
// - calls ("/__bridge/call/<Service>/<Method>", POST, a JSON array of arguments),
//   the event stream ("/__bridge/events") and image derivatives ("/img-deriv/")
//   need the launch token: the session cookie or the "X-Varnel-Token" header. The
//   token (256 random bits) is made per launch; the launch address carries it
//   once as "?launch=<token>", which the bridge trades for an HttpOnly,
//   SameSite=Strict cookie and a redirect that drops it from the address;
// - request bodies are capped in every transfer encoding (an upload under a cap
//   of its own, upload.h): a declared length over the cap is refused before any
//   of the body is read, and a chunked body is counted as it is read; a
//   malformed, negative or absurd Content-Length, a transfer encoding other than
//   chunked, or both at once answer 400 at once;
// - every answer carries a content-security policy that lets the page run its
//   own scripts only.
// Calls run concurrently on a pool that grows as needed; event streams are
// capped below the pool's size, so open streams never starve the calls. No
// thread waits for a client: connections that have not sent a whole header
// block, and kept-alive ones between requests, wait together in one lobby
// (see connections.h); headers must be complete within headerTimeout, an idle
// kept-alive connection closes after keepAliveTimeout, and past
// maxWaitingConnections the oldest waiting one is closed. A small body (a
// page's call) is read whole in the lobby within the header time; a larger one
// (an upload) streams on a worker, a body that stalls for bodyStallTimeout is
// dropped, and such requests never take the last reservedThreads workers, so
// calls are answered whatever the uploads do.
//
// A call answers 200 with {"result": <value>} or {"error": "<text>"} (415 with
// the error when the body is not sent as JSON); refused requests answer 403,
// bodies over the cap 413, and neither reaches the table. A request whose body
// is refused or left unread closes its connection after the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "backend/base/error.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/events.h"
#include "backend/platform/shell/upload.h"

namespace tendra::shell {

struct BridgeOptions {
  // Tried first; 0, or a port already taken, gives a free port.
  int port = 0;
  size_t maxBodyBytes = size_t{64} << 20;
  // The cap of one upload's body (upload.h); every other request keeps maxBodyBytes.
  size_t maxUploadBytes = size_t{64} << 20;
  size_t maxThreads = 64;
  std::chrono::milliseconds heartbeat{15000};
  std::chrono::milliseconds headerTimeout{5000};
  std::chrono::milliseconds keepAliveTimeout{5000};
  // A request body that sends nothing for this long is dropped.
  std::chrono::milliseconds bodyStallTimeout{5000};
  size_t maxWaitingConnections = 512;
  // Workers that bodies streamed on a worker (uploads, large calls) never take.
  size_t reservedThreads = 16;
};

inline constexpr std::string_view kSessionCookie = "varnel_session";
inline constexpr std::string_view kTokenHeader = "X-Varnel-Token";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

class Bridge {
 public:
  // The dispatcher, hub and assets must outlive the bridge. middleware may be empty.
  Bridge(const Dispatcher& dispatcher, EventHub& events, const AssetServer& assets, Middleware middleware,
         BridgeOptions options = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Who takes uploaded files (upload.h); before Start. Without one, uploads answer 404.
  void SetUploadHandler(UploadHandler handler);
  // Binds 127.0.0.1 and serves on a thread of its own.
  Status Start();
  // Closes the event streams and the listening socket and waits for the
  // threads. Idempotent.
  void Stop();

  int Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // "http://127.0.0.1:<port>"
  std::string Origin() const;
  // The address a browser opens: the origin with the launch token.
  std::string LaunchAddress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
  int port_ = 0;
  std::thread thread_;
  bool stopped_ = false;
};

// A fresh token: 32 random bytes in lower-case hexadecimal.
std::string NewToken();

}  // namespace tendra::shell
