// Files the page uploads when it runs in a browser (no native dialog can pick
// them): each is written to "uploads" in the data folder as it arrives and,
// once whole, counts as picked in a file dialog of the service that takes it.
//
// A file goes to "uploads/<sha256 of its bytes>/<its own name>": its name stays
// the user's (the document shows it), and the same bytes sent again land on the
// same file instead of a second copy. The bytes go to a temporary file in
// "uploads" first, which is renamed into place only when the upload is whole,
// and removed when it is not. The name and its extension are checked against
// the dialog's filters before any byte is written, and the size against
// kMaxImportFileBytes while the bytes arrive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/upload.h"

namespace tendra::app {

// The largest file an import takes, by dialog or upload (512 MiB: the most any
// reader of a bid file reads into memory).
inline constexpr uint64_t kMaxImportFileBytes = uint64_t{512} << 20;
inline constexpr std::string_view kUploadsFolder = "uploads";
inline constexpr std::string_view kErrUploadTooLarge = "[ERR_TOO_LARGE] 文件过大（超过 512 MB），无法导入";
inline constexpr std::string_view kErrUploadName = "[ERR_INVALID_ARG] 文件名无效";

// The user's file name as a single path element, or an error: the last element
// of what the page sent, trimmed; empty, "." or "..", control characters and
// names over 255 bytes are refused.
Result<std::string> uploadFileName(std::string_view sent);

// Opens the receiver of one upload into dataDir's uploads folder. filters are
// the file dialog's (a name none admits: "[ERR_UNSUPPORTED_FORMAT] 不支持的格式:
// <lower-cased extension>"); accepted gets the kept file's path once it is
// whole. Finish answers {"path", "fileName", "fileSize"}.
Result<std::unique_ptr<shell::UploadReceiver>> openUpload(const std::filesystem::path& dataDir,
                                                          std::string_view sentName,
                                                          const std::vector<shell::FileFilter>& filters,
                                                          std::function<void(const std::string&)> accepted,
                                                          uint64_t maxBytes = kMaxImportFileBytes);

}  // namespace tendra::app
