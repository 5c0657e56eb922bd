// The source-file reads of the document service: the facts of the file, the
// whole file for a preview, and a range of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/app/services/document_service.h"
#include "backend/app/wire/library_dto.h"
#include "backend/base/text.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

Error ReadFailed(const std::string& cause) { return Error("[ERR_INTERNAL] 读取文件失败: " + cause); }

// The file's size when it exists and is no folder.
std::optional<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

// Closes the descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Up to max bytes from offset; fewer when the file ends first. Grows the buffer
// as bytes arrive, so a file that shrank costs no more than it holds.
Result<std::string> ReadUpTo(int fd, int64_t offset, int64_t max) {
  std::string out;
  while (static_cast<int64_t>(out.size()) < max) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(max - static_cast<int64_t>(out.size()), 1 << 20));
    const size_t at = out.size();
    out.resize(at + want);
    ssize_t n = ::pread(fd, out.data() + at, want, static_cast<off_t>(offset + static_cast<int64_t>(at)));
    if (n < 0 && errno == EINTR) {
      out.resize(at);
      continue;
    }
    if (n < 0) return Fail(ReadFailed(std::strerror(errno)));
    out.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return out;
}

}  // namespace

std::string mimeForFormat(std::string_view format) {
  const std::string f = text::AsciiLower(format);
  if (f == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  if (f == "doc") return "application/msword";
  if (f == "pdf") return "application/pdf";
  return "application/octet-stream";
}

Result<Json> DocumentService::GetDocumentPreviewInfo(const std::string& id) {
  auto d = repo_->GetByID(kBackground, id);
  if (!d) return Fail(d.error());
  auto size = FileSize(d->FilePath);
  if (!size) return Fail(std::string(kErrFileMissing));
  Json j = ToJson(DocumentPreviewInfoDTO{d->ID, d->FileName, d->Format, mimeForFormat(d->Format), *size,
                                         *size > kLazyLoadAboveBytes});
  return j;
}

Result<DocumentService::PreviewBytes> DocumentService::readDocumentPreview(const document::Document& doc) {
  static const std::string kTooLarge = "[ERR_TOO_LARGE] 文件过大（超过 70MB），无法打开辅助浏览。请使用对照阅读查看";
  auto size = FileSize(doc.FilePath);
  if (!size) return Fail(std::string(kErrFileMissing));
  if (*size > kMaxWholePreviewBytes) return Fail(kTooLarge);
  // Non-blocking, so a named pipe put in the file's place cannot hang the call.
  Fd f{::open(doc.FilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    if (errno == ENOENT) return Fail(std::string(kErrFileMissing));
    return Fail(ReadFailed(std::strerror(errno)));
  }
  // The file may have grown since the size was asked: one byte past the limit
  // is enough to know, and is all that is ever read.
  auto data = ReadUpTo(f.fd, 0, kMaxWholePreviewBytes + 1);
  if (!data) return Fail(data.error());
  if (static_cast<int64_t>(data->size()) > kMaxWholePreviewBytes) return Fail(kTooLarge);
  return PreviewBytes{std::move(*data), mimeForFormat(doc.Format)};
}

Result<Json> DocumentService::GetDocumentPreview(const std::string& id) {
  auto d = repo_->GetByID(kBackground, id);
  if (!d) return Fail(d.error());
  auto bytes = readDocumentPreview(*d);
  if (!bytes) return Fail(bytes.error());
  // Written with the payload empty, which keeps its key in place; the encoded
  // bytes are then moved into that slot, never copied.
  Json j = ToJson(DocumentPreviewDTO{d->ID, d->FileName, d->Format, bytes->Mime, {}});
  std::string b64 = Base64Encode(bytes->Data);
  bytes->Data = std::string();  // the raw bytes are no longer needed once encoded
  j["dataBase64"] = std::move(b64);
  return j;
}

Result<Json> DocumentService::ReadDocumentPreviewRange(const std::string& id, int64_t offset, int64_t length) {
  if (offset < 0) return Fail("[ERR_INVALID_ARG] offset 无效");
  if (length <= 0) return Fail("[ERR_INVALID_ARG] length 无效");
  auto d = repo_->GetByID(kBackground, id);
  if (!d) return Fail(d.error());
  length = std::min(length, kMaxPreviewRangeBytes);
  auto size = FileSize(d->FilePath);
  if (!size) return Fail(std::string(kErrFileMissing));
  Json j = Json::object();
  j["docId"] = id;
  j["offset"] = offset;
  if (offset >= *size) {
    j["length"] = 0;
    j["totalSize"] = *size;
    j["dataBase64"] = "";
    return j;
  }
  Fd f{::open(d->FilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return Fail("[ERR_INTERNAL] 打开文件失败: " + std::string(std::strerror(errno)));
  auto data = ReadUpTo(f.fd, offset, std::min(length, *size - offset));
  if (!data) return Fail(data.error());
  if (data->empty()) return Fail(ReadFailed("EOF"));
  j["length"] = static_cast<int64_t>(data->size());
  j["totalSize"] = *size;
  j["dataBase64"] = Base64Encode(*data);
  return j;
}

}  // namespace tendra::app
