/*
 * Opens ZIP files read-only through libzip and hands out their entries under size limits.
 * Archive::Open copies the central directory's names and sizes into a list, checking the entry
 * count and the declared total on the way. Both ReadAll overloads end in OpenEntry, which applies
 * CheckEntry before any data is read, and EntryReader::Read then counts the real bytes against the
 * declared size. The libzip handle sits in a shared Impl that the Archive and its readers hold
 * together, so it is discarded when the last of them goes.
 */
#include "backend/platform/zip/zip.h"

#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tendra::zip {

struct Archive::Impl {
  zip_t* za = nullptr;
  Limits limits;
  std::vector<Entry> entries;
  ~Impl() {
    if (za != nullptr) zip_discard(za);  // read-only: nothing to write back
  }
};

struct EntryReader::Impl {
  std::shared_ptr<Archive::Impl> archive;  // keeps the handle alive
  zip_file_t* file = nullptr;
  Entry entry;
  uint64_t produced = 0;
  uint64_t cap = 0;
  // Runs before the members are destroyed, so the entry is closed while archive still holds the
  // libzip handle it belongs to.
  ~Impl() {
    if (file != nullptr) zip_fclose(file);
  }
};

namespace {

// Copies the text into a string before zip_error_fini, which releases what the error object holds.
std::string LibzipError(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

}  // namespace

Status CheckEntry(const Entry& entry, const Limits& limits) {
  if (entry.size > limits.maxEntryBytes) {
    return Fail(fmt::format("zip entry {} too large: {} bytes (limit {})", entry.name, entry.size,
                            limits.maxEntryBytes));
  }
  // With the default limits, an entry of exactly 1 MiB skips the ratio check and one of 1 MiB plus
  // a byte gets it.
  if (entry.size > limits.ratioFloorBytes) {
    // A zero compressed size with content is itself a lie; treat it as ratio overflow.
    if (entry.compressedSize == 0 || entry.size / entry.compressedSize > limits.maxRatio) {
      return Fail(fmt::format("zip entry {} refused: compression ratio above {} ({} of {} bytes)",
                              entry.name, limits.maxRatio, entry.size, entry.compressedSize));
    }
  }
  return Ok();
}

Archive::Archive(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::Open(const std::string& path, const Limits& limits) {
  int code = 0;
  // No ZIP_CHECKCONS: lax producers write local headers that disagree with the
  // central directory, and such packages still open in word processors. Damage
  // still shows: a cut archive has no central directory, and bad data fails its CRC.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return Fail(fmt::format("open zip {}: {}", path, LibzipError(code)));
  auto impl = std::make_shared<Impl>();
  // From here Impl owns the handle, so the early returns below release it through its destructor.
  impl->za = za;
  impl->limits = limits;

  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return Fail(fmt::format("open zip {}: cannot count entries", path));
  // Checked before reserve, so a huge declared count allocates nothing.
  if (static_cast<uint64_t>(count) > limits.maxEntries) {
    return Fail(fmt::format("open zip {}: too many entries ({}, limit {})", path, count, limits.maxEntries));
  }
  impl->entries.reserve(static_cast<size_t>(count));
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      return Fail(fmt::format("open zip {}: entry {}: {}", path, i, zip_strerror(za)));
    }
    Entry e;
    e.index = static_cast<uint64_t>(i);
    // A field is read only when its valid bit is set. An entry without a size keeps 0, and Read
    // then fails on its first byte of content.
    if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr) e.name = st.name;
    if ((st.valid & ZIP_STAT_SIZE) != 0) e.size = st.size;
    if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) e.compressedSize = st.comp_size;
    total += e.size;
    // The second test catches a sum that wrapped past 64 bits, which would otherwise look small.
    if (total > limits.maxTotalBytes || total < e.size) {
      return Fail(fmt::format("open zip {}: refused: declared uncompressed size above {} bytes", path,
                              limits.maxTotalBytes));
    }
    impl->entries.push_back(std::move(e));
  }
  return Archive(std::move(impl));
}

const std::vector<Entry>& Archive::Entries() const { return impl_->entries; }
const Limits& Archive::limits() const { return impl_->limits; }

// Scans in archive order, so the first of several equal names wins. The pointer refers to the list
// inside Impl and stays valid while that Impl lives, even if the Archive is moved.
const Entry* Archive::Find(std::string_view name) const {
  for (const Entry& e : impl_->entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Opens by entry.index, not by name, so the entry must come from this archive's own list.
Result<EntryReader> Archive::OpenEntry(const Entry& entry) const {
  if (auto ok = CheckEntry(entry, impl_->limits); !ok) return Fail(ok.error());
  zip_file_t* file = zip_fopen_index(impl_->za, entry.index, 0);
  if (file == nullptr) return Fail(fmt::format("open zip entry {}: {}", entry.name, zip_strerror(impl_->za)));
  auto r = std::make_unique<EntryReader::Impl>();
  r->archive = impl_;
  r->file = file;
  r->entry = entry;
  r->cap = entry.size;
  return EntryReader(std::move(r));
}

Result<std::string> Archive::ReadAll(const Entry& entry) const {
  auto reader = OpenEntry(entry);
  if (!reader) return Fail(reader.error());
  // Grow with the data actually produced rather than trusting the declared size up
  // front: a header that lies costs nothing until real bytes arrive.
  std::string out;
  // Reserves at most 4 MiB: an entry declared as 10 MiB starts with 4 and grows as data arrives.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(entry.size, 4u << 20)));
  char buf[64 * 1024];
  for (;;) {
    auto n = reader->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  // Read already fails on surplus data, so a mismatch here means the stream ended early.
  if (out.size() != entry.size) {
    return Fail(fmt::format("read zip entry {}: truncated ({} of {} bytes)", entry.name, out.size(), entry.size));
  }
  if (auto closed = reader->Close(); !closed) return Fail(closed.error());
  return out;
}

Result<std::string> Archive::ReadAll(std::string_view name) const {
  const Entry* e = Find(name);
  if (e == nullptr) return Fail(fmt::format("missing {}", name));
  return ReadAll(*e);
}

EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from reader has
// a null impl_, which Read and Close both check.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<size_t> EntryReader::Read(char* out, size_t n) {
  if (!impl_ || impl_->file == nullptr) return Fail("read zip entry: reader is closed");
  if (n == 0) return size_t{0};
  // Ask for one byte beyond the declared end so an oversized stream is noticed.
  uint64_t room = impl_->cap - impl_->produced + 1;
  // For a 5-byte entry and a 16-byte buffer, room is 6 and the read returns 5; the next call has
  // room 1 and returns 0, the end. A sixth byte would push produced past cap and fail.
  size_t want = n < room ? n : static_cast<size_t>(room);
  zip_int64_t got = zip_fread(impl_->file, out, want);
  if (got < 0) {
    return Fail(fmt::format("read zip entry {}: {}", impl_->entry.name, zip_file_strerror(impl_->file)));
  }
  impl_->produced += static_cast<uint64_t>(got);
  if (impl_->produced > impl_->cap) {
    return Fail(fmt::format("read zip entry {}: more data than its declared {} bytes", impl_->entry.name,
                            impl_->cap));
  }
  return static_cast<size_t>(got);
}

Status EntryReader::Close() {
  if (!impl_ || impl_->file == nullptr) return Ok();
  int rc = zip_fclose(impl_->file);
  // Cleared even when the close failed, so neither a second Close nor the destructor closes the
  // file again.
  impl_->file = nullptr;
  if (rc != 0) return Fail(fmt::format("close zip entry {}: {}", impl_->entry.name, LibzipError(rc)));
  return Ok();
}

}  // namespace tendra::zip
