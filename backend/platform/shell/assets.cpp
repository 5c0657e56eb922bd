/*
 * Answers requests for the front end from files held in memory. Serve settles the method first,
 * then looks the path up with Find, falls back to the index page for paths that look like page
 * routes, and last takes the content type from the path it really served.
 */
#include "backend/platform/shell/assets.h"

#include <array>
#include <utility>

namespace tendra::shell {

std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // The dot must come after the last slash, so "v1.2/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [e, t] : kTypes) {
      if (e.size() == ext.size()) {
        bool same = true;
        // Lower-cases ASCII letters of the extension while comparing, so ".PNG" finds ".png";
        // entries in the table must be lower case.
        for (size_t i = 0; i < e.size() && same; ++i)
          same = e[i] == static_cast<char>(ext[i] | (ext[i] >= 'A' && ext[i] <= 'Z' ? 0x20 : 0));
        if (same) return t;
      }
    }
  }
  return "application/octet-stream";
}

// Embedded paths have no leading slash, so those are stripped first. The comparison is exact and
// case-sensitive, and an empty file still counts as found.
std::optional<std::string_view> AssetServer::Find(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (const EmbeddedFile& f : files_) {
    if (f.path == path) return f.data;
  }
  return std::nullopt;
}

HttpResponse AssetServer::Serve(const HttpRequest& req) const {
  HttpResponse res;
  if (req.method != "GET" && req.method != "HEAD") {
    res.status = 405;
    res.headers.emplace("Allow", "GET, HEAD");
    return res;
  }
  std::string_view path = req.path;
  if (path.empty() || path == "/") path = "/index.html";
  auto data = Find(path);
  if (!data) {
    const auto slash = path.rfind('/');
    // Looks for a dot in the last segment: "/projects/12" gets the index page, while a missing
    // "/assets/old.js" stays a 404 instead of returning HTML as a script.
    const bool hasExt = path.find('.', slash == std::string_view::npos ? 0 : slash) != std::string_view::npos;
    if (!hasExt) {
      // Changing path as well makes ContentTypeFor below see ".html" rather than the route.
      path = "/index.html";
      data = Find(path);
    }
  }
  if (!data) {
    res.status = 404;
    res.contentType = "text/plain; charset=utf-8";
    res.body = req.method == "HEAD" ? "" : "not found";
    return res;
  }
  res.contentType = std::string(ContentTypeFor(path));
  // index.html names the current build's files; it must never be kept.
  res.headers.emplace("Cache-Control", "no-cache");
  if (req.method == "GET") res.body.assign(data->data(), data->size());
  return res;
}

}  // namespace tendra::shell
