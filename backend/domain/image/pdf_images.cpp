// Picture streams of a PDF found by scanning its bytes, without a PDF object
// parser: every "/Subtype /Image" names a dictionary (from the last "<<" before
// it to the first ">>" after that) whose stream data follow the next "stream"
// keyword up to the next "endstream".
//
// The file is scanned in windows, so a huge file is never held in memory; the
// searches that leave the current position are bounded (a dictionary within
// kDictWindow, its "stream" keyword within kDictWindow of the match, stream data
// within kMaxPictureBytes), and a stream past a bound is skipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/base/text.h"
#include "backend/domain/image/extract_internal.h"
#include "backend/platform/image/flate.h"
#include "backend/platform/image/image.h"
#include "backend/platform/regex/regex.h"

namespace tendra::image::detail {

namespace {

constexpr uint64_t kChunk = 8ull << 20;
constexpr uint64_t kDictWindow = 64ull << 10;
// Inflated bytes of all streams of one file; past it, Flate pictures are skipped.
constexpr uint64_t kMaxInflatedPerFile = 512ull << 20;

bool IsPatternSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsWordChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

class File {
 public:
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail("open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail("stat " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("read " + path + ": not a regular file");
    size_ = static_cast<uint64_t>(st.st_size);
    path_ = path;
    return Ok();
  }
  uint64_t Size() const { return size_; }

  // Up to n bytes from off (fewer at the end of the file).
  Result<std::string> ReadAt(uint64_t off, uint64_t n) const {
    if (off >= size_) return std::string();
    n = std::min(n, size_ - off);
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(off + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Fail("read " + path_ + ": " + std::strerror(errno));
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }

  // The byte at pos, or -1 past the end or on a read error; reads a small
  // block at a time.
  int At(uint64_t pos) const {
    if (pos < blockStart_ || pos >= blockStart_ + block_.size()) {
      auto b = ReadAt(pos, 4096);
      if (!b || b->empty()) return -1;
      blockStart_ = pos;
      block_ = std::move(*b);
    }
    return static_cast<unsigned char>(block_[pos - blockStart_]);
  }

  // The first occurrence of needle in [from, limit), or npos. Reads small
  // pieces first (most targets are near) and doubles them up to 4 MiB.
  uint64_t Find(std::string_view needle, uint64_t from, uint64_t limit) const {
    limit = std::min(limit, size_);
    uint64_t step = 16ull << 10;
    for (uint64_t off = from; off < limit; off += step, step = std::min(step * 2, uint64_t{4} << 20)) {
      const uint64_t want = std::min(step + needle.size() - 1, limit - off);
      auto b = ReadAt(off, want);
      if (!b) return npos;
      const size_t at = b->find(needle);
      if (at != std::string::npos) return off + at;
    }
    return npos;
  }

  static constexpr uint64_t npos = UINT64_MAX;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;
  mutable uint64_t blockStart_ = 0;
  mutable std::string block_;
};

// End of a match of /Subtype\s*/Image\b starting at pos, or npos.
uint64_t MatchImageSubtype(const File& f, uint64_t pos) {
  uint64_t i = pos + 8;  // "/Subtype"
  while (IsPatternSpace(f.At(i))) ++i;
  static constexpr std::string_view kImage = "/Image";
  for (char c : kImage) {
    if (f.At(i) != static_cast<unsigned char>(c)) return File::npos;
    ++i;
  }
  if (IsWordChar(f.At(i))) return File::npos;
  return i;
}

std::string PrimaryFilter(std::string_view dict) {
  static const regex::Regex arrayRe = regex::Regex::MustCompileLatin1(R"(/Filter\s*\[\s*/(\w+))");
  static const regex::Regex singleRe = regex::Regex::MustCompileLatin1(R"(/Filter\s*/(\w+))");
  regex::Match m;
  if (arrayRe.Find(dict, &m)) return std::string(m.Group(dict, 1));
  if (singleRe.Find(dict, &m)) return std::string(m.Group(dict, 1));
  return {};
}

std::string DetectFormat(std::string_view data, const std::string& filter) {
  if (filter == "DCTDecode" || codec::Sniff(data) == codec::Format::kJpeg) return "jpeg";
  if (data.starts_with("\x89PNG")) return "png";
  if (data.starts_with("GIF8")) return "gif";
  if (!filter.empty()) return text::AsciiLower(filter);
  return "unknown";
}

struct Scan {
  const File& f;
  bool withBytes;
  uint64_t inflateBudget = kMaxInflatedPerFile;
  std::vector<EmbeddedImage> out;

  // One image dictionary whose /Subtype match spans [p, e).
  Status Take(uint64_t p, uint64_t e) {
    const uint64_t backFrom = p > kDictWindow ? p - kDictWindow : 0;
    auto back = f.ReadAt(backFrom, p - backFrom);
    if (!back) return Fail(back.error());
    const size_t lt = back->rfind("<<");
    if (lt == std::string::npos) return Ok();
    const uint64_t dictStart = backFrom + lt;
    const uint64_t dictEnd = f.Find(">>", dictStart + 2, dictStart + 2 + 2 * kDictWindow);
    if (dictEnd == File::npos) return Ok();
    auto dict = f.ReadAt(dictStart, dictEnd - dictStart);
    if (!dict) return Fail(dict.error());

    const uint64_t kw = f.Find("stream", e, e + kDictWindow);
    if (kw == File::npos) return Ok();
    uint64_t ds = kw + 6;
    while (f.At(ds) == ' ' || f.At(ds) == '\t') ++ds;
    if (f.At(ds) == '\r') {
      ++ds;
      if (f.At(ds) == '\n') ++ds;
    } else if (f.At(ds) == '\n') {
      ++ds;
    }
    const uint64_t de = f.Find("endstream", ds, ds + kMaxPictureBytes + 64);
    if (de == File::npos) return Ok();
    auto raw = f.ReadAt(ds, de - ds);
    if (!raw) return Fail(raw.error());
    std::string data = std::move(*raw);
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r' || data.back() == ' ')) data.pop_back();
    if (data.size() < 16 || data.size() > kMaxPictureBytes) return Ok();

    const std::string filter = PrimaryFilter(*dict);
    if (filter == "FlateDecode") {
      if (inflateBudget == 0) return Ok();
      const uint64_t cap = std::min<uint64_t>(kMaxPictureBytes, inflateBudget);
      auto inflated = codec::InflateZlib(data, cap);
      if (!inflated && inflated.error().Text().starts_with(codec::kInflateCapped)) {
        // A bomb, or a picture past the caps: skipped, and its cost counted.
        inflateBudget -= cap;
        return Ok();
      }
      if (inflated && !inflated->empty()) {
        inflateBudget -= inflated->size();
        data = std::move(*inflated);
      }
    }
    if (data.size() < 16) return Ok();
    EmbeddedImage img;
    img.Format = DetectFormat(data, filter);
    Fingerprint(img, std::move(data), withBytes);
    out.push_back(std::move(img));
    return Ok();
  }
};

}  // namespace

Result<std::vector<EmbeddedImage>> ExtractPDF(const std::string& path, bool withBytes) {
  File f;
  if (auto st = f.Open(path); !st) return Fail(st.error());
  Scan scan{f, withBytes};
  static constexpr std::string_view kSubtype = "/Subtype";
  for (uint64_t start = 0; start < f.Size(); start += kChunk) {
    auto buf = f.ReadAt(start, kChunk + kSubtype.size() - 1);
    if (!buf) return Fail(buf.error());
    for (size_t i = buf->find(kSubtype); i != std::string::npos && i < kChunk; i = buf->find(kSubtype, i + 1)) {
      const uint64_t p = start + i;
      const uint64_t e = MatchImageSubtype(f, p);
      if (e == File::npos) continue;
      if (auto st = scan.Take(p, e); !st) return Fail(st.error());
    }
  }
  DropRepeatedDigests(scan.out);
  return std::move(scan.out);
}

}  // namespace tendra::image::detail
