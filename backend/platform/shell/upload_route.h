// The bridge's upload route (see upload.h). Internal to the shell: only this
// folder includes cpp-httplib.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "backend/platform/shell/upload.h"

namespace tendra::shell::detail {

// The text the page gets for a call's or an upload's error (page_text.h); the
// error as it was made is logged with where when the two differ.
std::string PageError(const Error& err, std::string_view where);

// Whether the request is an upload (by its path).
bool IsUpload(const httplib::Request& req);

// Streams one upload's body to the receiver the handler opens, counting the
// bytes against cap as they are read (whatever the transfer encoding): a body
// that grows past it is cut off with 413. A declared length past the cap never
// gets here: the bridge's gate refuses it before any byte is read. A refused or
// broken upload leaves nothing behind.
void ServeUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                 const UploadHandler& handler, size_t cap);

}  // namespace tendra::shell::detail
