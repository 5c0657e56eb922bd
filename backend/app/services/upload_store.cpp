/*
 * Takes one uploaded file from the name the page sent to a stored file named after its digest.
 * openUpload checks the name and filters, makes the folder and temporary file, then hands both
 * descriptor and path to a receiver. Each Write adds to the running size and SHA-256 as well as to
 * the file, so Finish can name the target folder without rereading anything. Finish comes last and
 * once; a receiver destroyed before it succeeds removes its temporary file.
 */
#include "backend/app/services/upload_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/uuid.h"

namespace tendra::app {

namespace fs = std::filesystem;

Result<std::string> uploadFileName(std::string_view sent) {
  // Both separators count on every platform: "../../x.doc" becomes "x.doc", while "dir/" becomes
  // empty and is refused below.
  if (const auto cut = sent.find_last_of("/\\"); cut != std::string_view::npos) sent = sent.substr(cut + 1);
  const std::string name(text::TrimSpace(sent));
  // The limit counts bytes, so a name of three-byte UTF-8 characters reaches it at 85 characters.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return Fail(std::string(kErrUploadName));
  // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative and refuse them
  // as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return Fail(std::string(kErrUploadName));
  return name;
}

namespace {

std::string LowerExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : text::AsciiLower(name.substr(dot));
}

class FileUpload final : public shell::UploadReceiver {
 public:
  FileUpload(fs::path folder, std::string name, int fd, fs::path temp, std::function<void(const std::string&)> accepted,
             uint64_t maxBytes)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        fd_(fd),
        temp_(std::move(temp)),
        accepted_(std::move(accepted)),
        max_(maxBytes) {}

  // A non-empty temp_ means the rename has not happened. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~FileUpload() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }

  Status Write(std::string_view bytes) override {
    // size_ never exceeds max_, so the subtraction cannot wrap, whereas adding bytes.size() to
    // size_ could. With max_ 8 and size_ 8, one more byte fails as 1 > 0.
    if (bytes.size() > max_ - size_) return Fail(std::string(kErrUploadTooLarge));
    size_ += bytes.size();
    digest_.Update(bytes);
    // write may take only part of the data; the loop drops what was taken and sends the rest.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(std::string("[ERR_INTERNAL] 写入上传文件失败: ") + std::strerror(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Ok();
  }

  Result<Json> Finish() override {
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the same descriptor again even
    // when this close fails.
    fd_ = -1;
    if (::close(fd) != 0) return Fail(std::string("[ERR_INTERNAL] 写入上传文件失败: ") + std::strerror(errno));
    const fs::path dir = folder_ / digest_.FinishHex();
    if (auto st = fileio::MkdirAll(dir); !st) return Fail(st.error());
    const fs::path kept = dir / name_;
    std::error_code ec;
    // On POSIX a rename replaces an existing file, which is how a repeated upload ends as one
    // copy.
    fs::rename(temp_, kept, ec);
    if (ec) return Fail("[ERR_INTERNAL] 保存上传文件失败: " + ec.message());
    temp_.clear();
    if (accepted_) accepted_(kept.string());
    return Json{{"path", kept.string()}, {"fileName", name_}, {"fileSize", size_}};
  }

 private:
  fs::path folder_;
  std::string name_;
  int fd_;
  fs::path temp_;
  std::function<void(const std::string&)> accepted_;
  uint64_t max_;
  uint64_t size_ = 0;
  hash::Sha256 digest_;
};

}  // namespace

Result<std::unique_ptr<shell::UploadReceiver>> openUpload(const fs::path& dataDir, std::string_view sentName,
                                                          const std::vector<shell::FileFilter>& filters,
                                                          std::function<void(const std::string&)> accepted,
                                                          uint64_t maxBytes) {
  auto name = uploadFileName(sentName);
  if (!name) return std::unexpected(name.error());
  if (!shell::MatchesFilters(*name, filters))
    return Fail("[ERR_UNSUPPORTED_FORMAT] 不支持的格式: " + LowerExtension(*name));
  const fs::path folder = dataDir / kUploadsFolder;
  if (auto st = fileio::MkdirAll(folder); !st) return Fail(st.error());
  // The temporary name starts with a dot and holds no extension, so no reader
  // ever takes it for a bid.
  const fs::path temp = folder / ("." + NewUuid() + ".part");
  // O_EXCL makes an existing file of that name an error instead of writing into it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileio::kFileMode);
  if (fd < 0) return Fail(std::string("[ERR_INTERNAL] 创建上传文件失败: ") + std::strerror(errno));
  return std::make_unique<FileUpload>(folder, std::move(*name), fd, temp, std::move(accepted), maxBytes);
}

}  // namespace tendra::app
