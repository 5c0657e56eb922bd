// Plain file operations with the modes the system writes with. Reads of outside
// input are bounded: a file larger than the cap is refused before it is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::fileio {

namespace fs = std::filesystem;

inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kDirMode = 0755;

// Reads the whole file; an error when it is larger than maxBytes.
Result<std::string> ReadFile(const fs::path& path, uint64_t maxBytes = UINT64_MAX);
// Reads up to maxBytes from the start of the file (for signature and header checks).
Result<std::string> ReadHead(const fs::path& path, size_t maxBytes);

// Creates dir and its parents with mode 0755.
Status MkdirAll(const fs::path& dir);

// Writes data to a temporary file beside path and renames it into place, so a
// reader never sees a half-written file.
Status WriteFileAtomic(const fs::path& path, std::string_view data, mode_t mode = kFileMode);
// Appends data, creating the file with mode when missing.
Status AppendFile(const fs::path& path, std::string_view data, mode_t mode = kFileMode);

// A fresh private folder under the system temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tendra");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }
  bool Ok() const { return !path_.empty(); }

 private:
  fs::path path_;
};

}  // namespace tendra::fileio
