// Read-only access to ZIP archives (DOCX packages) over libzip.
//
// Archives come from bidders, so every read is bounded: an archive whose declared
// entry sizes add up past Limits::maxTotalBytes is refused when it is opened, and an
// entry that is larger than Limits::maxEntryBytes, or that expands more than
// Limits::maxRatio times its compressed size (once past Limits::ratioFloorBytes),
// is refused when it is read, before anything is allocated for it. Streamed reads
// also count the bytes really produced, so an entry whose header lies about its
// size still stops at the cap.
//
// An Archive is owned by one caller at a time (libzip handles are not thread-safe);
// open one per reading step. Entry names are compared exactly (case-sensitive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::zip {

struct Limits {
  uint64_t maxEntries = 50'000;
  uint64_t maxEntryBytes = 256ull << 20;   // uncompressed bytes of one entry
  uint64_t maxTotalBytes = 2048ull << 20;  // declared uncompressed bytes of all entries
  uint64_t maxRatio = 200;                 // uncompressed / compressed
  uint64_t ratioFloorBytes = 1ull << 20;   // entries up to this size skip the ratio check
};

struct Entry {
  std::string name;             // as stored, '/'-separated
  uint64_t index = 0;           // position in the archive's central directory
  uint64_t size = 0;            // declared uncompressed bytes
  uint64_t compressedSize = 0;  // declared compressed bytes
};

class Archive;

// A sequential reader of one entry. It keeps its archive open while it lives.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Reads up to out.size() bytes; 0 means the end of the entry. Fails on corrupt
  // data (bad CRC, truncated stream) and when the entry produces more bytes than
  // its declared size or the entry cap allows.
  Result<size_t> Read(char* out, size_t n);

  // Closes the entry; reports a close error (for example a CRC mismatch found at
  // the end). Closing twice is harmless.
  Status Close();

 private:
  friend class Archive;
  struct Impl;
  explicit EntryReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Archive {
 public:
  // Opens the archive at path. Errors: "open zip <path>: <reason>", or a refusal
  // when the archive holds too many entries or declares too many bytes.
  static Result<Archive> Open(const std::string& path, const Limits& limits = {});

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // Every file entry in archive (central directory) order; directories included
  // as stored (names ending in '/').
  const std::vector<Entry>& Entries() const;

  // The first entry whose name equals name exactly, or nullptr.
  const Entry* Find(std::string_view name) const;

  // Reads the entry whole. Refuses entries beyond the caps; errors name the entry.
  Result<std::string> ReadAll(const Entry& entry) const;

  // ReadAll by name; a missing entry gives "missing <name>".
  Result<std::string> ReadAll(std::string_view name) const;

  // Opens the entry for streamed reading after the same cap checks as ReadAll.
  // The reader shares the archive handle and may outlive this Archive object.
  Result<EntryReader> OpenEntry(const Entry& entry) const;

  const Limits& limits() const;

 private:
  friend class EntryReader;
  struct Impl;
  explicit Archive(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Whether the entry may be read under limits; the error says why not.
Status CheckEntry(const Entry& entry, const Limits& limits);

}  // namespace tendra::zip
