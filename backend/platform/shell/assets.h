// The embedded front end (frontend/dist, built into the program) and the request
// model that the asset server, its middleware hook and both doors share.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tendra::shell {

// One file of the built front end, as the build step embeds it.
struct EmbeddedFile {
  std::string_view path;  // relative to dist, "/" separated ("assets/app.js")
  std::string_view data;
};

struct HttpRequest {
  std::string method;  // "GET", "HEAD", "POST", …
  std::string path;    // decoded path, starting with "/"
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::multimap<std::string, std::string> headers;
  std::string body;
};

// Sees every request before the front end's files are served; returns true when
// it answered the request itself.
using Middleware = std::function<bool(const HttpRequest&, HttpResponse&)>;

// The content type of a file name, by its extension.
std::string_view ContentTypeFor(std::string_view path);

class AssetServer {
 public:
  explicit AssetServer(std::span<const EmbeddedFile> files) : files_(files) {}

  // GET and HEAD of a file; any other path without a file extension gets
  // index.html, as the page routes by its URL hash and history. Other methods
  // get 405, missing files 404. HEAD answers without a body.
  HttpResponse Serve(const HttpRequest& req) const;

  std::optional<std::string_view> Find(std::string_view path) const;

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace tendra::shell
