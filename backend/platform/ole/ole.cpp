/*
 * Reads OLE compound files, which keep a small file system of storages and streams inside one
 * file. Open checks the header, loads the FAT and the mini FAT, and flattens the directory tree
 * into a list of entries. A read turns a stream offset into file offsets by following the stream's
 * sector chain, with one more step through the mini stream for streams under 4096 bytes. Chains
 * are built on first use and kept, so even reading changes the object's state. Numbers taken from
 * the file are checked before they index a table or size a buffer, and failures come back as
 * errors.
 */
#include "backend/platform/ole/ole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "backend/base/utf8.h"

namespace tendra::ole {
namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
// Same value as kFreeSect, but this one marks an absent directory entry id, not a sector number.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// The highest number an ordinary sector can have; the values above it are reserved for marks such
// as kEndOfChain.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kDirEntryBytes = 128;
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniSectorBytes = 1u << kMiniSectorShift;
constexpr uint32_t kMiniStreamCutoff = 4096;
// These FAT sector numbers start at byte 76 and fill the header exactly: 76 + 109 * 4 = 512.
constexpr uint32_t kHeaderDifatCount = 109;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum : uint8_t { kTypeUnknown = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

// Reads little-endian on any host. The casts to unsigned char keep a byte such as 0xFE from being
// sign-extended and spoiling the upper bits.
uint16_t U16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
uint32_t U32(const char* p) {
  return static_cast<uint32_t>(U16(p)) | (static_cast<uint32_t>(U16(p + 2)) << 16);
}
uint64_t U64(const char* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// Avoids the usual a + b - 1, which could wrap around because a may be a 64-bit size read straight
// from the file.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Names are at most 31 UTF-16 units plus a terminator; a bad length is read up to
// the first NUL instead of being trusted.
std::string DecodeName(const char* p) {
  uint16_t lenBytes = U16(p + 64);
  // The stored length counts bytes and includes the terminator: "Root Entry" is stored as 22,
  // giving 22 / 2 - 1 = 10 units. Otherwise all 32 units of the 64-byte name field may be read.
  size_t units = (lenBytes >= 2 && lenBytes <= 64 && lenBytes % 2 == 0) ? lenBytes / 2 - 1 : 32;
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    char32_t u = U16(p + 2 * i);
    if (u == 0) break;
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The bound on i + 1 keeps the second half inside the name.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t lo = U16(p + 2 * (i + 1));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        utf8::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    utf8::AppendRune(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

}  // namespace

// ---- inputs ----

Result<std::unique_ptr<FileInput>> FileInput::Open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path.string() + ": " + std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // The message is taken before close, which may itself change errno.
    std::string reason = std::strerror(errno);
    ::close(fd);
    return Fail("stat " + path.string() + ": " + reason);
  }
  // Directories, pipes and devices are refused, since the size recorded below and reads at
  // arbitrary offsets are meaningful for a regular file.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("open " + path.string() + ": not a regular file");
  }
  return std::unique_ptr<FileInput>(new FileInput(fd, static_cast<uint64_t>(st.st_size)));
}

FileInput::~FileInput() { ::close(fd_); }

Status FileInput::ReadAt(uint64_t offset, std::span<char> out) const {
  // Compared by subtraction because offset + out.size() could wrap around. The first test makes
  // sure that size_ - offset does not go below zero.
  if (offset > size_ || out.size() > size_ - offset) return Fail("unexpected end of file");
  size_t done = 0;
  // pread may return fewer bytes than asked for, so the loop goes on until the span is full. An
  // interrupted call is repeated.
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("read: ") + std::strerror(errno));
    }
    // The range was inside the size recorded at Open, so reaching the end here means that the file
    // has become shorter since.
    if (n == 0) return Fail("unexpected end of file");
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status MemoryInput::ReadAt(uint64_t offset, std::span<char> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return Fail("unexpected end of file");
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return Ok();
}

// ---- compound file ----

struct CompoundFile::Impl {
  // Held by reference, so the input must outlive the CompoundFile.
  const RandomAccessInput& in;
  uint32_t sectorShift = 9;
  uint32_t sectorBytes = 512;
  uint64_t sectorCount = 0;  // sectors that start inside the file
  // Entry s holds the number of the sector that follows s in its chain, or a mark. miniFat works
  // the same way for the 64-byte sectors of the mini stream.
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  uint32_t miniStreamStart = kEndOfChain;
  uint64_t miniStreamSize = 0;
  // Stays empty until the first read of a small stream needs it.
  std::optional<std::vector<uint32_t>> miniStreamChain;
  std::vector<uint32_t> startSectors;  // per entry of Entries()
  // Runs parallel to the entry list, and each chain is filled in by the first read of its stream.
  std::vector<std::optional<std::vector<uint32_t>>> chains;

  explicit Impl(const RandomAccessInput& input) : in(input) {}

  // The header takes up the place of one whole sector, hence the + 1: with 512-byte sectors,
  // sector 3 starts at 4 << 9 = 2048. Widening to 64 bits first keeps large sector numbers from
  // overflowing.
  uint64_t SectorOffset(uint32_t sector) const { return (static_cast<uint64_t>(sector) + 1) << sectorShift; }

  Status ReadSector(uint32_t sector, std::span<char> out) const {
    // The count includes a last sector that is cut short by the end of the file, so a sector can
    // pass this test and still fail in the read below.
    if (sector >= sectorCount) return Fail("ole: sector " + std::to_string(sector) + " lies outside the file");
    if (auto st = in.ReadAt(SectorOffset(sector), out); !st) return Fail("ole: " + st.error().Text());
    return Ok();
  }

  // Follows a chain through table from start. With needed, exactly that many links
  // are taken and an earlier end is an error; without, the chain runs to its end
  // mark. Links must stay below limit and never repeat.
  Result<std::vector<uint32_t>> Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                                      std::optional<uint64_t> needed, std::string_view what) const {
    // A damaged file can have a FAT that describes fewer sectors than the file holds. Taking the
    // smaller number keeps seen[cur] and table[cur] in range.
    limit = std::min<uint64_t>(limit, table.size());
    std::vector<uint32_t> chain;
    if (needed) {
      if (*needed == 0) return chain;
      // No sector may repeat, so a chain cannot have more than limit links. Checking this first
      // also keeps a false size from reserving a huge vector.
      if (*needed > limit) return Fail("ole: " + std::string(what) + " is larger than the file");
      chain.reserve(*needed);
    }
    std::vector<bool> seen(limit, false);
    uint32_t cur = start;
    // For a table {1, 2, end} and start 0, the result without needed is {0, 1, 2}. With needed = 2
    // it is {0, 1}, and the link after that is not examined; with needed = 4 the check above has
    // already failed.
    while (!needed || chain.size() < *needed) {
      if (cur == kEndOfChain && !needed) break;
      if (cur == kEndOfChain) return Fail("ole: " + std::string(what) + " chain ends early");
      // Also catches a free-sector mark, which is larger than any limit.
      if (cur >= limit) return Fail("ole: " + std::string(what) + " chain leaves the file");
      if (seen[cur]) return Fail("ole: " + std::string(what) + " chain loops");
      seen[cur] = true;
      chain.push_back(cur);
      cur = table[cur];
    }
    return chain;
  }

  // Joins the sectors, in the order given, into one array of 32-bit links. A 512-byte sector adds
  // 128 of them, so the position in the result is the sector number that the link belongs to.
  Result<std::vector<uint32_t>> ReadTable(const std::vector<uint32_t>& sectors) const {
    std::vector<uint32_t> table;
    table.reserve(sectors.size() * (sectorBytes / 4));
    std::string buf(sectorBytes, '\0');
    for (uint32_t s : sectors) {
      if (auto st = ReadSector(s, buf); !st) return std::unexpected(st.error());
      for (uint32_t i = 0; i < sectorBytes; i += 4) table.push_back(U32(buf.data() + i));
    }
    return table;
  }

  Status LoadFat(const char* header) {
    uint32_t numFat = U32(header + 44);
    uint32_t firstDifat = U32(header + 68);
    uint32_t numDifat = U32(header + 72);
    // Each FAT sector is a sector of the file, so a larger count must be false. It is refused
    // before the reserve below.
    if (numFat > sectorCount) return Fail("ole: FAT is larger than the file");
    if (numDifat > sectorCount) return Fail("ole: DIFAT is larger than the file");
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(numFat);
    // The header holds the first 109 FAT sector numbers, and only a larger file goes on to the
    // DIFAT chain. The numbers themselves are checked when ReadTable reads those sectors.
    for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < numFat; ++i) {
      fatSectors.push_back(U32(header + 76 + 4 * i));
    }
    std::string buf(sectorBytes, '\0');
    std::vector<bool> seen(sectorCount, false);
    uint32_t cur = firstDifat;
    // The last four bytes of a DIFAT sector link to the next one, leaving 127 numbers in a
    // 512-byte sector. A FAT of 300 sectors takes 109 from the header, 127 from the first DIFAT
    // sector and 64 from the second.
    uint32_t perSector = sectorBytes / 4 - 1;
    while (fatSectors.size() < numFat) {
      if (cur >= sectorCount) return Fail("ole: DIFAT chain leaves the file");
      if (seen[cur]) return Fail("ole: DIFAT chain loops");
      seen[cur] = true;
      if (auto st = ReadSector(cur, buf); !st) return st;
      for (uint32_t i = 0; i < perSector && fatSectors.size() < numFat; ++i) {
        fatSectors.push_back(U32(buf.data() + 4 * i));
      }
      cur = U32(buf.data() + 4 * perSector);
    }
    auto table = ReadTable(fatSectors);
    if (!table) return std::unexpected(table.error());
    fat = std::move(*table);
    return Ok();
  }

  Status LoadMiniFat(const char* header) {
    uint32_t first = U32(header + 60);
    // A file without small streams needs no mini FAT. The table then stays empty, and a non-empty
    // small stream fails later in Chain, where the limit is 0.
    if (first == kEndOfChain || first == kFreeSect) return Ok();
    auto sectors = Chain(fat, first, sectorCount, std::nullopt, "mini FAT");
    if (!sectors) return std::unexpected(sectors.error());
    auto table = ReadTable(*sectors);
    if (!table) return std::unexpected(table.error());
    miniFat = std::move(*table);
    return Ok();
  }

  // The mini stream is itself stored in ordinary sectors, so its chain comes from the FAT, with
  // the start and size taken from the root entry. The result is kept after a success; after a
  // failure the next call tries again.
  Result<const std::vector<uint32_t>*> MiniStreamChain() {
    if (!miniStreamChain) {
      auto chain = Chain(fat, miniStreamStart, sectorCount, CeilDiv(miniStreamSize, sectorBytes), "mini stream");
      if (!chain) return std::unexpected(chain.error());
      miniStreamChain = std::move(*chain);
    }
    return &*miniStreamChain;
  }

  // 4095 bytes still live in the mini stream, 4096 in ordinary sectors. Choosing the table and
  // locating the bytes must both use this test, since the same number means a different place in
  // each.
  bool InMini(uint64_t size) const { return size < kMiniStreamCutoff; }

  // Returns the stream's chain, building it on the first call. The cache is keyed by index alone,
  // so size must be the one stored in that entry. The pointer stays valid because chains is not
  // resized after Open.
  Result<const std::vector<uint32_t>*> StreamChain(size_t index, uint64_t size) {
    if (!chains[index]) {
      Result<std::vector<uint32_t>> chain;
      if (InMini(size)) {
        uint64_t miniSectors = CeilDiv(miniStreamSize, kMiniSectorBytes);
        // A stream of 1000 bytes needs 16 mini sectors. Their numbers are limited by the size of
        // the mini stream, not by that of the file.
        chain = Chain(miniFat, startSectors[index], miniSectors, CeilDiv(size, kMiniSectorBytes), "stream");
      } else {
        chain = Chain(fat, startSectors[index], sectorCount, CeilDiv(size, sectorBytes), "stream");
      }
      if (!chain) return std::unexpected(chain.error());
      chains[index] = std::move(*chain);
    }
    return &*chains[index];
  }
};

CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
CompoundFile::~CompoundFile() = default;

Result<std::unique_ptr<CompoundFile>> CompoundFile::Open(const RandomAccessInput& input) {
  auto impl = std::make_unique<Impl>(input);
  if (input.Size() < kHeaderBytes) return Fail("ole: not a compound file (too short)");
  char header[kHeaderBytes];
  if (auto st = input.ReadAt(0, header); !st) return Fail("ole: " + st.error().Text());
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return Fail("ole: not a compound file (bad signature)");
  if (U16(header + 28) != 0xFFFE) return Fail("ole: bad byte order mark");
  uint16_t major = U16(header + 26);
  uint16_t shift = U16(header + 30);
  if ((shift != 9 && shift != 12) || (major != 3 && major != 4)) return Fail("ole: unsupported sector size");
  if (U16(header + 32) != kMiniSectorShift) return Fail("ole: unsupported mini sector size");
  if (U32(header + 56) != kMiniStreamCutoff) return Fail("ole: unsupported mini stream cutoff");
  impl->sectorShift = shift;
  impl->sectorBytes = 1u << shift;
  uint64_t size = input.Size();
  // One sector is taken off for the header, and a partial last sector counts. A file of 1636 bytes
  // with 512-byte sectors has (1636 - 512) / 512, rounded up, so 3.
  impl->sectorCount = size > impl->sectorBytes ? CeilDiv(size - impl->sectorBytes, impl->sectorBytes) : 0;
  // Keeps the reserved marks out of the range of valid sector numbers, however large the file is.
  impl->sectorCount = std::min<uint64_t>(impl->sectorCount, static_cast<uint64_t>(kMaxRegSect) + 1);

  // The FAT must come first: the mini FAT and the directory are both found by following chains
  // through it.
  if (auto st = impl->LoadFat(header); !st) return std::unexpected(st.error());
  if (auto st = impl->LoadMiniFat(header); !st) return std::unexpected(st.error());

  auto dirSectors = impl->Chain(impl->fat, U32(header + 48), impl->sectorCount, std::nullopt, "directory");
  if (!dirSectors) return std::unexpected(dirSectors.error());
  if (dirSectors->empty()) return Fail("ole: no directory");
  std::string dir(dirSectors->size() * impl->sectorBytes, '\0');
  for (size_t i = 0; i < dirSectors->size(); ++i) {
    std::span<char> part(dir.data() + i * impl->sectorBytes, impl->sectorBytes);
    if (auto st = impl->ReadSector((*dirSectors)[i], part); !st) return std::unexpected(st.error());
  }
  uint64_t count = dir.size() / kDirEntryBytes;
  auto at = [&](uint64_t id) { return dir.data() + id * kDirEntryBytes; };
  if (static_cast<uint8_t>(at(0)[66]) != kTypeRoot) return Fail("ole: no root entry");
  // Version 3 files use only the lower 32 bits of the size field, so the upper half is ignored
  // there.
  auto streamSize = [&](const char* e) { return major == 3 ? U32(e + 120) : U64(e + 120); };
  impl->miniStreamStart = U32(at(0) + 116);
  impl->miniStreamSize = streamSize(at(0));

  // The directory is a tree of sibling trees; walking it with an explicit stack and
  // a seen mark keeps a hostile, looping or very deep directory from recursing.
  struct Pending {
    uint32_t id;
    int parent;
    bool expanded;
  };
  std::vector<bool> seen(count, false);
  seen[0] = true;
  // Starts at the root's child. The root gets no entry of its own, so parent -1 marks the top
  // level.
  std::vector<Pending> stack{{U32(at(0) + 76), -1, false}};
  std::vector<Entry> entries;
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (p.id == kNoStream) continue;
    if (p.id >= count) return Fail("ole: directory entry " + std::to_string(p.id) + " out of range");
    const char* e = at(p.id);
    if (!p.expanded) {
      // Each entry may be reached once. The root is marked from the start, so a link back to it is
      // refused as well.
      if (seen[p.id]) return Fail("ole: directory loops");
      seen[p.id] = true;
      // The stack hands back the last item first, so pushing right sibling, self, left sibling
      // visits them as left, self, right, which is the order of the names in the tree. The flag
      // marks the second visit, when the entry is recorded.
      stack.push_back({U32(e + 72), p.parent, false});
      stack.push_back({p.id, p.parent, true});
      stack.push_back({U32(e + 68), p.parent, false});
      continue;
    }
    uint8_t type = static_cast<uint8_t>(e[66]);
    // An entry of another type is left out together with its children, but its siblings are
    // already on the stack and are still visited.
    if (type != kTypeStorage && type != kTypeStream) continue;
    Entry entry;
    entry.name = DecodeName(e);
    entry.type = type == kTypeStorage ? EntryType::kStorage : EntryType::kStream;
    entry.size = type == kTypeStream ? streamSize(e) : 0;
    entry.parent = p.parent;
    entry.dirId = p.id;
    // Added together with the entry so that both lists share one index.
    impl->startSectors.push_back(U32(e + 116));
    entries.push_back(std::move(entry));
    // Pushed after the storage was recorded, so a parent's index is always lower than those of its
    // children, and the children come before the storage's right sibling.
    if (type == kTypeStorage) stack.push_back({U32(e + 76), static_cast<int>(entries.size() - 1), false});
  }
  impl->chains.resize(entries.size());
  std::unique_ptr<CompoundFile> file(new CompoundFile(std::move(impl)));
  file->entries_ = std::move(entries);
  return file;
}

size_t CompoundFile::IndexOf(const Entry& stream) const {
  // A reference into the entry list gives its index directly. A copy held by the caller is matched
  // by directory id instead, and the list's size means not found.
  if (&stream >= entries_.data() && &stream < entries_.data() + entries_.size()) {
    return static_cast<size_t>(&stream - entries_.data());
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].dirId == stream.dirId) return i;
  }
  return entries_.size();
}

Status CompoundFile::ReadAt(const Entry& stream, uint64_t offset, std::span<char> out) {
  size_t index = IndexOf(stream);
  if (index == entries_.size() || entries_[index].type != EntryType::kStream) {
    return Fail("ole: " + stream.name + " is not a stream of this file");
  }
  // From here on the file's own entry is used, so a changed size in the caller's copy has no
  // effect.
  const Entry& e = entries_[index];
  if (offset > e.size || out.size() > e.size - offset) {
    return Fail("ole: read past the end of stream " + e.name);
  }
  // An empty read succeeds without touching the chain, even if that chain is damaged.
  if (out.empty()) return Ok();
  auto chain = impl_->StreamChain(index, e.size);
  if (!chain) return std::unexpected(chain.error());
  const std::vector<uint32_t>& links = **chain;

  if (impl_->InMini(e.size)) {
    auto mini = impl_->MiniStreamChain();
    if (!mini) return std::unexpected(mini.error());
    const std::vector<uint32_t>& host = **mini;
    size_t done = 0;
    while (done < out.size()) {
      uint64_t pos = offset + done;
      uint64_t within = pos % kMiniSectorBytes;
      uint64_t n = std::min<uint64_t>(kMiniSectorBytes - within, out.size() - done);
      // Offset 100 lies in the second mini sector, 36 bytes in. If that link is 10, the place in
      // the mini stream is 10 * 64 + 36 = 676, which with 512-byte sectors is byte 164 of the
      // second host sector. A mini sector never crosses a sector border, because 64 divides both
      // sector sizes.
      uint64_t miniOffset = static_cast<uint64_t>(links[pos / kMiniSectorBytes]) * kMiniSectorBytes + within;
      uint64_t hostIndex = miniOffset / impl_->sectorBytes;
      // The mini stream's last sector may be only partly covered by its size, so the end of each
      // piece is checked too.
      if (hostIndex >= host.size() || miniOffset + n > impl_->miniStreamSize) {
        return Fail("ole: stream " + e.name + " lies outside the mini stream");
      }
      uint64_t fileOffset = impl_->SectorOffset(host[hostIndex]) + miniOffset % impl_->sectorBytes;
      if (auto st = impl_->in.ReadAt(fileOffset, out.subspan(done, n)); !st) return Fail("ole: " + st.error().Text());
      done += n;
    }
    return Ok();
  }

  // Runs of consecutive sectors are read in one call: large pieces of a .doc are
  // usually stored contiguously.
  const uint64_t unit = impl_->sectorBytes;
  size_t done = 0;
  while (done < out.size()) {
    uint64_t pos = offset + done;
    size_t link = pos / unit;
    uint64_t within = pos % unit;
    uint64_t n = std::min<uint64_t>(unit - within, out.size() - done);
    // With links 5, 6, 7, 20 and 512-byte sectors, reading 1900 bytes at offset 100 grows n from
    // 412 to 924 to 1436. The jump to 20 ends the run, and the next round reads the last 464
    // bytes.
    while (done + n < out.size() && link + 1 < links.size() && links[link + 1] == links[link] + 1) {
      ++link;
      n = std::min<uint64_t>(n + unit, out.size() - done);
    }
    uint64_t first = (pos / unit);
    // Uses the run's first link, because link has moved on to its last one.
    uint64_t fileOffset = impl_->SectorOffset(links[first]) + within;
    if (auto st = impl_->in.ReadAt(fileOffset, out.subspan(done, n)); !st) return Fail("ole: " + st.error().Text());
    done += n;
  }
  return Ok();
}

Result<std::string> CompoundFile::Read(const Entry& stream, uint64_t offset, uint64_t length) {
  if (offset > stream.size || length > stream.size - offset) {
    return Fail("ole: read past the end of stream " + stream.name);
  }
  if (stream.type != EntryType::kStream) return Fail("ole: " + stream.name + " is not a stream");
  // The chain proves that the stream's declared size fits in the file before the
  // buffer is allocated.
  size_t index = IndexOf(stream);
  if (index == entries_.size()) return Fail("ole: " + stream.name + " is not a stream of this file");
  if (auto chain = impl_->StreamChain(index, entries_[index].size); !chain) return std::unexpected(chain.error());
  // A small stream's own chain only gives places within the mini stream, so the sectors that hold
  // the mini stream must be proven as well.
  if (impl_->InMini(entries_[index].size)) {
    if (auto mini = impl_->MiniStreamChain(); !mini) return std::unexpected(mini.error());
  }
  std::string out(static_cast<size_t>(length), '\0');
  if (auto st = ReadAt(stream, offset, out); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace tendra::ole
