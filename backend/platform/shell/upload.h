// Files the page sends to the program: the browser's file input and drops, when
// no native dialog can pick them. The bridge streams each file's bytes to a
// receiver that the program opens for it; the receiver writes them to disk as
// they arrive, so no body is held in memory whole.
//
// One upload is one request: POST "/__bridge/upload/<target>?name=<file name>"
// with the file's bytes as the body (any content type). The launch token is
// needed as for a call. The target names who takes the file (a service); the
// name is the file's own name, which the receiver checks. The answer is a call's:
// {"result": <Finish's value>} or {"error": "<text>"}; a body past the upload cap
// answers 413 and the receiver is dropped (it removes what it wrote).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::shell {

inline constexpr std::string_view kUploadPrefix = "/__bridge/upload/";

struct UploadRequest {
  std::string target;
  std::string fileName;
};

// Takes one file's bytes in order. Dropped without Finish (a refused or broken
// upload), it leaves nothing behind. Used by one request thread at a time.
class UploadReceiver {
 public:
  virtual ~UploadReceiver() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // After the last byte: keeps the file and answers the page.
  virtual Result<Json> Finish() = 0;
};

// Opens the receiver of one upload; an error refuses the upload before any of
// its bytes is written.
using UploadHandler = std::function<Result<std::unique_ptr<UploadReceiver>>(const UploadRequest&)>;

}  // namespace tendra::shell
