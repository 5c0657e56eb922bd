// Reader of OLE compound files (structured storage, the container of binary .doc
// files). It lists the storages and streams of a file and reads a stream's bytes at
// an offset. The file is outside input: every sector number is checked against the
// file, every chain (FAT, DIFAT, mini FAT, directory, stream) is checked for loops
// and for ending before the bytes it must hold, and no buffer is sized from a count
// in the file before that count has been checked against the file's real size.
//
// A CompoundFile borrows its input, which must outlive it. A CompoundFile is not
// safe for concurrent use (it caches the sector chains of the streams it has read);
// separate CompoundFiles over separate inputs share nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::ole {

// Bytes that can be read at any offset.
class RandomAccessInput {
 public:
  virtual ~RandomAccessInput() = default;
  virtual uint64_t Size() const = 0;
  // Fills out completely from offset, or fails (a read past the end included).
  virtual Status ReadAt(uint64_t offset, std::span<char> out) const = 0;
};

// An open file, read with pread; closed when the object goes.
class FileInput final : public RandomAccessInput {
 public:
  static Result<std::unique_ptr<FileInput>> Open(const std::filesystem::path& path);
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  uint64_t Size() const override { return size_; }
  Status ReadAt(uint64_t offset, std::span<char> out) const override;

 private:
  FileInput(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// Bytes held in memory.
class MemoryInput final : public RandomAccessInput {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  Status ReadAt(uint64_t offset, std::span<char> out) const override;

 private:
  std::string bytes_;
};

enum class EntryType { kStorage, kStream };

struct Entry {
  std::string name;       // UTF-8 form of the stored UTF-16 name
  EntryType type = EntryType::kStream;
  uint64_t size = 0;      // stream size in bytes as the directory declares it (0 for storages)
  int parent = -1;        // index in Entries() of the enclosing storage; -1 at the top level
  uint32_t dirId = 0;     // the entry's number in the directory
};

class CompoundFile {
 public:
  // Reads the header, the FAT, the mini FAT and the directory. Errors begin with
  // "ole: " and name what is wrong ("ole: not a compound file (bad signature)").
  static Result<std::unique_ptr<CompoundFile>> Open(const RandomAccessInput& input);
  ~CompoundFile();

  // Every storage and stream below the root, a storage's entries after it, siblings
  // in the directory's name order.
  const std::vector<Entry>& Entries() const { return entries_; }

  // Fills out with the stream's bytes from offset; fails when they cannot all be
  // read (past the declared size, or a chain that is broken or shorter than needed).
  Status ReadAt(const Entry& stream, uint64_t offset, std::span<char> out);
  // Reads length bytes from offset into a new buffer, allocated only after the
  // range has been checked against the stream and the stream against the file.
  Result<std::string> Read(const Entry& stream, uint64_t offset, uint64_t length);

 private:
  struct Impl;
  explicit CompoundFile(std::unique_ptr<Impl> impl);
  // Index in entries_ of an entry of this file (entries_.size() when foreign).
  size_t IndexOf(const Entry& stream) const;
  std::unique_ptr<Impl> impl_;
  std::vector<Entry> entries_;
};

}  // namespace tendra::ole
