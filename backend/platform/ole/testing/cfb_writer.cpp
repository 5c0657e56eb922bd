/*
 * Builds a compound file image in memory and patches single fields of it afterwards. BuildCfb
 * first counts the sectors needed, then hands them out in a fixed order: FAT, directory, mini FAT,
 * mini stream, big streams. The FAT and mini FAT are kept as arrays while chains are linked and
 * are copied into the body once that is done; the directory and the header come last. Where the
 * parts landed is recorded in CfbImage, and the patch methods rely on those records and on each
 * part being contiguous.
 */
#include "backend/platform/ole/testing/cfb_writer.h"

#include <cstdint>
#include <cstring>

namespace tendra::ole::testing {
namespace {

// The two sizes must agree with the shift counts written to the header: 1 << 9 is 512 and 1 << 6
// is 64.
constexpr uint32_t kSector = 512;
constexpr uint32_t kMini = 64;
// Also written to the header, so reader and writer split at the same size: 4095 bytes go to mini
// sectors, 4096 to regular ones.
constexpr uint32_t kCutoff = 4096;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;

// Rounds up: 9000 bytes in 512-byte sectors give 18, and 0 gives 0, so an absent part takes no
// sectors.
uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

void Put16At(std::string& s, uint64_t off, uint16_t v) {
  s[off] = static_cast<char>(v & 0xFF);
  s[off + 1] = static_cast<char>(v >> 8);
}
void Put32At(std::string& s, uint64_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void CfbImage::Put32(uint64_t offset, uint32_t value) { Put32At(bytes, offset, value); }

void CfbImage::SetFat(uint32_t sector, uint32_t next) {
  uint32_t perSector = kSector / 4;
  // A FAT sector holds 128 entries, so sector 130 is entry 2 of the second FAT sector. at() throws
  // when the number lies beyond the FAT.
  Put32(SectorOffset(fatSectors.at(sector / perSector)) + 4 * (sector % perSector), next);
}

void CfbImage::SetMiniFat(uint32_t miniSector, uint32_t next) {
  // No lookup of the holding sector is needed, because the mini FAT sectors follow one another.
  Put32(SectorOffset(miniFatSector) + 4 * uint64_t{miniSector}, next);
}

uint64_t CfbImage::DirEntryOffset(uint32_t id) const {
  // The directory sectors are contiguous in images this writer makes.
  return SectorOffset(directorySector) + static_cast<uint64_t>(id) * 128;
}

CfbImage BuildCfb(const std::vector<CfbEntry>& entries) {
  const size_t n = entries.size();
  CfbImage img;
  img.chains.resize(n);
  img.inMini.assign(n, false);

  // The extra entry is the root. Four entries fit in a sector, so six entries and the root take
  // two sectors.
  uint32_t dirSectors = CeilDiv((n + 1) * 128, kSector);
  uint32_t miniSectors = 0;
  uint32_t bigSectors = 0;
  for (const auto& e : entries) {
    if (e.storage || e.data.empty()) continue;
    if (e.data.size() < kCutoff) {
      miniSectors += CeilDiv(e.data.size(), kMini);
    } else {
      bigSectors += CeilDiv(e.data.size(), kSector);
    }
  }
  uint32_t miniFatSectors = CeilDiv(uint64_t{miniSectors} * 4, kSector);
  uint32_t miniStreamSectors = CeilDiv(uint64_t{miniSectors} * kMini, kSector);
  uint32_t nonFat = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
  // The FAT also describes its own sectors, so its count is raised until it covers both. With 127
  // other sectors one FAT sector is enough (128 entries); with 128 it takes two.
  uint32_t fatCount = 1;
  while (uint64_t{fatCount} * (kSector / 4) < nonFat + fatCount) ++fatCount;
  if (fatCount > 109) return img;  // beyond a header-only DIFAT: an empty image
  uint32_t total = fatCount + nonFat;

  std::vector<uint32_t> fat(uint64_t{fatCount} * (kSector / 4), kFree);
  std::vector<uint32_t> miniFat(uint64_t{miniFatSectors} * (kSector / 4), kFree);
  std::string body(uint64_t{total} * kSector, '\0');
  auto sectorPtr = [&](uint32_t s) { return body.data() + uint64_t{s} * kSector; };
  // Links count neighbouring sectors into one chain: 5 and 3 give 5 to 6, 6 to 7, and an end mark
  // at 7. A count of 0 writes nothing.
  auto chainRun = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEnd;
  };

  uint32_t next = 0;
  for (uint32_t i = 0; i < fatCount; ++i) {
    img.fatSectors.push_back(next);
    fat[next++] = kFatSect;
  }
  img.directorySector = next;
  chainRun(next, dirSectors);
  next += dirSectors;
  uint32_t miniFatStart = miniFatSectors ? next : kEnd;
  img.miniFatSector = next;
  chainRun(next, miniFatSectors);
  next += miniFatSectors;
  uint32_t miniStreamStart = miniStreamSectors ? next : kEnd;
  chainRun(next, miniStreamSectors);
  next += miniStreamSectors;

  // Storages and empty streams keep the end mark as their start, since they own no sectors.
  std::vector<uint32_t> start(n, kEnd);
  uint32_t nextMini = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& e = entries[i];
    if (e.storage || e.data.empty()) continue;
    if (e.data.size() < kCutoff) {
      img.inMini[i] = true;
      uint32_t count = CeilDiv(e.data.size(), kMini);
      // For a small stream the start is a mini sector number, counted within the mini stream, not
      // a sector of the file.
      start[i] = nextMini;
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t m = nextMini + k;
        img.chains[i].push_back(m);
        miniFat[m] = k + 1 < count ? m + 1 : kEnd;
        uint64_t at = uint64_t{m} * kMini;
        uint32_t len = std::min<uint64_t>(kMini, e.data.size() - uint64_t{k} * kMini);
        // Eight mini sectors share a regular one: mini sector 10 starts at byte 640, which is
        // offset 128 in the second sector of the mini stream. A short last piece leaves zeros
        // behind it.
        std::memcpy(sectorPtr(miniStreamStart + static_cast<uint32_t>(at / kSector)) + at % kSector,
                    e.data.data() + uint64_t{k} * kMini, len);
      }
      nextMini += count;
    } else {
      uint32_t count = CeilDiv(e.data.size(), kSector);
      start[i] = next;
      chainRun(next, count);
      for (uint32_t k = 0; k < count; ++k) img.chains[i].push_back(next + k);
      // One copy is enough because the run is contiguous; the unused end of the last sector stays
      // zero.
      std::memcpy(sectorPtr(next), e.data.data(), e.data.size());
      next += count;
    }
  }

  // The tables can be written only now, since the loop above was still linking streams into them.
  for (uint32_t i = 0; i < fatCount; ++i) {
    for (uint32_t k = 0; k < kSector / 4; ++k) {
      Put32At(body, uint64_t{img.fatSectors[i]} * kSector + 4 * k, fat[uint64_t{i} * (kSector / 4) + k]);
    }
  }
  for (uint32_t i = 0; i < miniFatSectors; ++i) {
    for (uint32_t k = 0; k < kSector / 4; ++k) {
      Put32At(body, uint64_t{miniFatStart + i} * kSector + 4 * k, miniFat[uint64_t{i} * (kSector / 4) + k]);
    }
  }

  // Directory: children of one storage are chained through their right siblings.
  auto writeDir = [&](uint32_t id, const std::string& name, uint8_t type, uint32_t left, uint32_t right,
                      uint32_t child, uint32_t startSector, uint64_t size) {
    uint64_t off = uint64_t{img.directorySector} * kSector + uint64_t{id} * 128;
    // The name field holds 32 UTF-16 units, so 31 characters are kept to leave room for the
    // terminating zero.
    for (size_t k = 0; k < name.size() && k < 31; ++k) Put16At(body, off + 2 * k, static_cast<unsigned char>(name[k]));
    // The stored length is in bytes and includes the terminator: "Data" gives (4 + 1) * 2 = 10.
    Put16At(body, off + 64, static_cast<uint16_t>((std::min<size_t>(name.size(), 31) + 1) * 2));
    body[off + 66] = static_cast<char>(type);
    body[off + 67] = 1;  // black
    Put32At(body, off + 68, left);
    Put32At(body, off + 72, right);
    Put32At(body, off + 76, child);
    Put32At(body, off + 116, startSector);
    Put32At(body, off + 120, static_cast<uint32_t>(size));
  };
  // First child per storage (index parent + 1; 0 = the root) and next sibling per
  // entry, as directory ids.
  std::vector<uint32_t> firstChildOf(n + 1, kFree);
  std::vector<uint32_t> nextSiblingOf(n, kFree);
  // Holds entry indexes, while the two vectors above hold directory ids, which are one higher.
  // SIZE_MAX marks a storage that has no child yet.
  std::vector<size_t> lastChildOf(n + 1, SIZE_MAX);
  // Remembering the last child links all siblings in one pass. In a list where entries 0 to 3 and
  // 5 are at the top level and 4 lies in 3, the root's child is id 1, linked 1, 2, 3, 4, 6, and id
  // 5 is the child of id 4.
  for (size_t i = 0; i < n; ++i) {
    size_t slot = static_cast<size_t>(entries[i].parent + 1);
    if (lastChildOf[slot] == SIZE_MAX) {
      firstChildOf[slot] = static_cast<uint32_t>(i + 1);
    } else {
      nextSiblingOf[lastChildOf[slot]] = static_cast<uint32_t>(i + 1);
    }
    lastChildOf[slot] = i;
  }
  auto firstChild = [&](int parent) { return firstChildOf[static_cast<size_t>(parent + 1)]; };
  auto nextSibling = [&](size_t i) { return nextSiblingOf[i]; };
  // This covers the unused slots at the end of the last directory sector too. Left at zero, their
  // links would name entry 0, the root.
  for (uint32_t id = 0; id < dirSectors * (kSector / 128); ++id) {
    uint64_t off = uint64_t{img.directorySector} * kSector + uint64_t{id} * 128;
    Put32At(body, off + 68, kFree);
    Put32At(body, off + 72, kFree);
    Put32At(body, off + 76, kFree);
  }
  // The root's start and size describe the mini stream. The size counts whole mini sectors, so
  // streams of 700 and 130 bytes give (11 + 3) * 64 = 896.
  writeDir(0, "Root Entry", 5, kFree, kFree, firstChild(-1), miniStreamStart, uint64_t{miniSectors} * kMini);
  for (size_t i = 0; i < n; ++i) {
    const auto& e = entries[i];
    writeDir(static_cast<uint32_t>(i + 1), e.name, e.storage ? 1 : 2, kFree, nextSibling(i),
             e.storage ? firstChild(static_cast<int>(i)) : kFree, start[i], e.storage ? 0 : e.data.size());
  }

  std::string header(512, '\0');
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(header.data(), sig, 8);
  Put16At(header, 24, 0x3E);
  Put16At(header, 26, 3);
  Put16At(header, 28, 0xFFFE);
  Put16At(header, 30, 9);
  Put16At(header, 32, 6);
  Put32At(header, 44, fatCount);
  Put32At(header, 48, img.directorySector);
  Put32At(header, 56, kCutoff);
  Put32At(header, 60, miniFatStart);
  Put32At(header, 64, miniFatSectors);
  // No DIFAT chain follows: the 109 slots at the end of the header name the FAT sectors, and
  // unused slots are marked free.
  Put32At(header, 68, kEnd);
  Put32At(header, 72, 0);
  for (uint32_t i = 0; i < 109; ++i) Put32At(header, 76 + 4 * i, i < fatCount ? img.fatSectors[i] : kFree);

  // The header takes exactly one sector's length, which is why SectorOffset adds one to the sector
  // number.
  img.bytes = header + body;
  return img;
}

}  // namespace tendra::ole::testing
