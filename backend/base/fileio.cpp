/*
 * Wraps POSIX file calls so that failures come back as error values naming the operation, mostly
 * with the path and the system's reason. Reads and writes loop because one call may transfer only
 * part of the data. Descriptors are opened close-on-exec and closed before each function returns.
 */
#include "backend/base/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/base/uuid.h"

namespace tendra::fileio {

namespace {
Error Errno(std::string_view what, const fs::path& path) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// Each pass drops the bytes already written from the front of data; a call interrupted by a signal
// is repeated.
Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("write: ") + std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}
}  // namespace

Result<std::string> ReadFile(const fs::path& path, uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The message is built before close, which could overwrite errno.
    Error e = Errno("stat", path);
    ::close(fd);
    return Fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("read " + path.string() + ": not a regular file");
  }
  // The size is checked before the buffer is allocated; a file of exactly maxBytes is accepted.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return Fail("read " + path.string() + ": file too large");
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error e = Errno("read", path);
      ::close(fd);
      return Fail(e);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, read hits the end early and the unread tail of the buffer is
  // cut off.
  out.resize(got);
  return out;
}

Result<std::string> ReadHead(const fs::path& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", path));
  std::string out(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    ssize_t n = ::read(fd, out.data() + got, maxBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

Status MkdirAll(const fs::path& dir) {
  if (dir.empty()) return Ok();
  fs::path cur;
  // Creates one level at a time: for "a/b" first "a", then "a/b". Levels that exist are passed
  // over.
  for (const fs::path& part : dir) {
    cur /= part;
    if (::mkdir(cur.c_str(), kDirMode) != 0 && errno != EEXIST) return Fail(Errno("mkdir", cur));
  }
  std::error_code ec;
  // EEXIST is also reported for a plain file, so the final path is checked to be a directory.
  if (!fs::is_directory(dir, ec)) return Fail("mkdir " + dir.string() + ": not a directory");
  return Ok();
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, mode_t mode) {
  fs::path tmp = path;
  // The temporary name extends path itself, keeping both in one directory, as rename cannot cross
  // file systems.
  tmp += ".tmp-" + NewUuid();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail(Errno("create", tmp));
  Status st = WriteAll(fd, data);
  // The mode given to open is reduced by the umask; fchmod sets it exactly. From here each step
  // keeps the first error, and close runs even after a failure.
  if (st && ::fchmod(fd, mode) != 0) st = Fail(Errno("chmod", tmp));
  if (::close(fd) != 0 && st) st = Fail(Errno("close", tmp));
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = Fail(Errno("rename", path));
  // On failure the temporary file is removed, and path has not been replaced.
  if (!st) ::unlink(tmp.c_str());
  return st;
}

Status AppendFile(const fs::path& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return Fail(Errno("open", path));
  Status st = WriteAll(fd, data);
  if (::close(fd) != 0 && st) st = Fail(Errno("close", path));
  return st;
}

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X characters in place, so tmpl then holds the real name. On failure path_
  // stays empty, which Ok() reports and the destructor checks.
  if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace tendra::fileio
