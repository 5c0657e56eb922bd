// Test helper: builds a compound file (version 3, 512-byte sectors) in memory, so
// tests can craft well-formed and deliberately damaged files without fixtures.
// Streams below 4096 bytes go into the mini stream, as real writers put them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tendra::ole::testing {

struct CfbEntry {
  std::string name;  // ASCII
  std::string data;  // stream bytes (ignored for storages)
  bool storage = false;
  int parent = -1;  // index of the enclosing storage in the entry list; -1 = top level
};

struct CfbImage {
  std::string bytes;
  // Per entry: its chain of regular sectors, or of mini sectors when inMini.
  std::vector<std::vector<uint32_t>> chains;
  std::vector<bool> inMini;
  std::vector<uint32_t> fatSectors;  // sector ids holding the FAT
  uint32_t directorySector = 0;      // first directory sector
  uint32_t miniFatSector = 0;        // first mini FAT sector (the mini FAT is contiguous)

  // Byte offset of sector s in bytes.
  static uint64_t SectorOffset(uint32_t s) { return (static_cast<uint64_t>(s) + 1) * 512; }
  // Rewrites one FAT entry (to make a loop or a dangling link).
  void SetFat(uint32_t sector, uint32_t next);
  void SetMiniFat(uint32_t miniSector, uint32_t next);
  // Rewrites a 32-bit little-endian value at a byte offset.
  void Put32(uint64_t offset, uint32_t value);
  // Byte offset of directory entry id (0 is the root; entry i of the list is i + 1).
  uint64_t DirEntryOffset(uint32_t id) const;
};

// An image with empty bytes when the file would need DIFAT sectors (above ~7 MB).
// An image with empty bytes when the file would need DIFAT sectors (above ~7 MB).
CfbImage BuildCfb(const std::vector<CfbEntry>& entries);

}  // namespace tendra::ole::testing
