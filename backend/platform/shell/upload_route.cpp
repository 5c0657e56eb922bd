/*
 * Serves one upload: takes the target from the path, has the handler open a receiver, feeds it the
 * body piece by piece and answers with Finish's value as JSON. Each way out before Finish also
 * closes the connection. The only state is local to the call, so concurrent uploads share nothing
 * here but the handler.
 */
#include "backend/platform/shell/upload_route.h"

#include <string>
#include <string_view>

#include "backend/platform/shell/connections.h"

namespace tendra::shell::detail {

namespace {

// An unread or half-read body must never be read as the next request.
void CloseConnection(httplib::Response& res) {
  res.set_header("Connection", "close");
  CloseAfterThisRequest();
}

void RefuseUpload(httplib::Response& res, int status, const char* why) {
  res.status = status;
  CloseConnection(res);
  res.set_content(why, "text/plain; charset=utf-8");
}

}  // namespace

bool IsUpload(const httplib::Request& req) {
  return std::string_view(req.path).substr(0, kUploadPrefix.size()) == kUploadPrefix;
}

void ServeUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                 const UploadHandler& handler, size_t cap) {
  res.set_header("Cache-Control", "no-store");
  // substr throws when the path is shorter than the prefix, so IsUpload must have matched first.
  const std::string target = req.path.substr(kUploadPrefix.size());
  if (!handler || target.empty() || target.find('/') != std::string::npos) {
    RefuseUpload(res, 404, "not found");
    return;
  }
  Json reply = Json::object();
  auto answer = [&](Result<Json> r) {
    if (r) reply["result"] = std::move(*r);
    else reply["error"] = PageError(r.error(), req.path);
    res.set_content(DumpJson(reply), "application/json");
  };
  auto receiver = handler(UploadRequest{target, req.get_param_value("name")});
  if (!receiver) {
    // The body stays unread, so the connection cannot serve another request.
    CloseConnection(res);
    return answer(std::unexpected(receiver.error()));
  }
  size_t count = 0;
  bool over = false;
  Status written = Ok();
  const bool read = reader([&](const char* data, size_t n) {
    // count never exceeds cap, so the subtraction cannot wrap: with cap 10 and count 8, a piece of
    // 3 is refused whole.
    if (n > cap - count) {
      over = true;
      return false;
    }
    count += n;
    written = (*receiver)->Write(std::string_view(data, n));
    return written.has_value();
  });
  // A false from the callback also fails the read, so over and written are tested before read;
  // otherwise both would be answered as a broken upload.
  if (over) {
    receiver->reset();
    RefuseUpload(res, 413, "upload too large");
    return;
  }
  if (!written) {
    receiver->reset();
    CloseConnection(res);
    return answer(std::unexpected(written.error()));
  }
  if (!read) {
    receiver->reset();
    RefuseUpload(res, 400, "upload broken off");
    return;
  }
  answer((*receiver)->Finish());
}

}  // namespace tendra::shell::detail
