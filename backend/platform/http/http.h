// An HTTPS client over libcurl, for the update check and the package download.
//
// Only https is spoken: another scheme is refused before anything is sent.
// Certificates are always verified, against the system's store or, when a
// request names one, a CA file (the tests' own authority). Redirects are not
// followed: a redirect comes back as its status, so a download never leaves the
// address that was checked.
//
// Thread safety: a Client may be used from several threads at once; each Get
// runs on its own curl handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/base/cancel.h"
#include "backend/base/error.h"

namespace tendra::http {

// The parts of an absolute URL, as curl reads them (host in lower case, port
// empty when the URL gives none).
struct URL {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;  // "/" when empty
  // host, or host ":" port
  std::string HostPort() const { return port.empty() ? host : host + ":" + port; }
};
// Parses an absolute URL of any scheme; an error for text that is none.
Result<URL> ParseURL(std::string_view text);

struct Request {
  std::string url;
  // For the whole exchange, body included; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // A PEM file of trusted authorities in place of the system's.
  std::string caFile;
};

struct Response {
  long status = 0;
  // The Content-Length the server sent, or -1 when it sent none.
  int64_t contentLength = -1;
};

// Called once, after the headers and before any body byte, with the status and
// length; false stops the exchange (the Get still succeeds).
using HeadFn = std::function<bool(const Response&)>;
// Called with each piece of the body in order; false stops the exchange (the Get
// still succeeds, with the body read so far).
using BodyFn = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  virtual ~Client() = default;
  // A GET of req.url. Errors: a refused scheme, a transport failure (no
  // connection, a bad certificate, the time-out), or cancellation through the
  // token ("[ERR_JOB_CANCELLED] context canceled").
  virtual Result<Response> Get(const Request& req, const HeadFn& onHead, const BodyFn& onBody,
                               const CancelToken& cancel = {}) = 0;
};

// The libcurl client.
std::unique_ptr<Client> NewCurlClient();

}  // namespace tendra::http
