/*
 * Makes reduced JPEGs of pictures, thumbnails (kind "t") and larger previews (kind "p"), and keeps
 * them in a disk cache named by digest. The data URL functions for a digest look in the cache
 * first, and otherwise decode, scale, encode, store and return the result. The shared state is the
 * cache root, guarded by a shared mutex; while it is empty nothing is read or stored, but pictures
 * are still made. Failures come back as nullopt or an empty string, and a failed store does not
 * stop the picture from being returned.
 */
#include "backend/domain/image/deriv.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/domain/image/extract.h"
#include "backend/platform/image/image.h"

namespace tendra::image {

namespace fs = std::filesystem;

namespace {

// Never destroyed: a background warm-up may still read them while the process exits.
std::shared_mutex& RootMutex() {
  static auto* mu = new std::shared_mutex;
  return *mu;
}
std::string& RootValue() {
  static auto* root = new std::string;
  return *root;
}

// Characters other than hex digits are dropped, not rejected, so "AB-12" becomes "ab12" and no
// slash or dot reaches the file name. The cut at 64 is the length of a SHA-256 in hex.
std::string CleanDigest(std::string_view digest) {
  std::string out;
  for (char c : text::AsciiLower(text::TrimSpace(digest))) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out.push_back(c);
  }
  if (out.size() > 64) out.resize(64);
  return out;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A thumbnail from a cached preview, stored, when no thumbnail exists yet.
void EnsureThumbFromPreview(std::string_view digest, std::string_view preview) {
  // An existing thumbnail is kept, since it may have been made from the original picture and not
  // from the smaller preview.
  if (HasDerivJPEG(digest, "t")) return;
  if (auto thumb = encodePreviewJPEG(preview, kThumbSide)) WriteDerivJPEG(digest, "t", *thumb);
}

std::optional<std::string> MakePreview(std::string_view bytes) {
  return PreviewJPEGBounded(bytes, kPreviewSide, static_cast<int64_t>(kPreviewInputLimit),
                            static_cast<int64_t>(kPreviewOutputLimit));
}

}  // namespace

void SetDerivCacheRoot(std::string_view path) {
  std::unique_lock lock(RootMutex());
  RootValue() = std::string(text::TrimSpace(path));
}

std::string DerivCacheRoot() {
  std::shared_lock lock(RootMutex());
  // Returns a copy made under the lock; a reference could be read while SetDerivCacheRoot replaces
  // the string.
  return RootValue();
}

std::optional<std::string> derivFilePath(std::string_view digest, std::string_view kind) {
  const std::string root = DerivCacheRoot();
  if (root.empty()) return std::nullopt;
  const std::string d = CleanDigest(digest);
  // Fewer than 16 hex digits are refused, which also means that the two-character folder name
  // below can always be cut.
  if (d.size() < 16) return std::nullopt;
  if (kind != "t" && kind != "p") return std::nullopt;
  // A digest starting with ab, kind "t", gives <root>/ab/<digest>.t.jpg. The two-digit folders
  // spread the files over up to 256 directories.
  return (fs::path(root) / d.substr(0, 2) / (d + "." + std::string(kind) + ".jpg")).string();
}

std::optional<std::string> SafeDerivFilePath(std::string_view digest, std::string_view kind) {
  // Accepts the kind in either case and with spaces around it, where derivFilePath wants exactly
  // "t" or "p".
  const std::string k = text::AsciiLower(text::TrimSpace(kind));
  auto p = derivFilePath(digest, k);
  if (!p) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::absolute(DerivCacheRoot(), ec).lexically_normal();
  if (ec) return std::nullopt;
  const fs::path abs = fs::absolute(*p, ec).lexically_normal();
  if (ec) return std::nullopt;
  // Both paths are absolute and normalized by now, so a relative path that is empty or begins with
  // ".." means the file is not under the root.
  const fs::path rel = abs.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return abs.string();
}

std::optional<std::string> ReadDerivJPEG(std::string_view digest, std::string_view kind) {
  auto p = derivFilePath(digest, kind);
  if (!p) return std::nullopt;
  // A derivative is a small JPEG; anything far larger is not ours.
  auto data = fileio::ReadFile(*p, 4 * kPreviewOutputLimit);
  // A missing, unreadable or empty file gives the same answer, nullopt, which callers treat as not
  // cached.
  if (!data || data->empty()) return std::nullopt;
  return std::move(*data);
}

// Reads the whole file to answer, so an empty file counts as absent here too.
bool HasDerivJPEG(std::string_view digest, std::string_view kind) { return ReadDerivJPEG(digest, kind).has_value(); }

std::optional<std::string> ThumbJPEGBytes(std::string_view digest) { return ReadDerivJPEG(digest, "t"); }

// Storing is best effort: an empty picture, an unusable digest or kind, or a failed directory or
// write ends without a report.
void WriteDerivJPEG(std::string_view digest, std::string_view kind, std::string_view bytes) {
  if (bytes.empty()) return;
  auto p = derivFilePath(digest, kind);
  if (!p) return;
  const fs::path path(*p);
  if (!fileio::MkdirAll(path.parent_path())) return;
  (void)fileio::WriteFileAtomic(path, bytes, fileio::kFileMode);
}

namespace {
// The decoded picture scaled to longestSide and encoded.
std::optional<std::string> ScaleAndEncode(const codec::Picture& pic, int longestSide) {
  // Widened to 64 bits because the products with pixel positions below could overflow 32.
  const int64_t w = pic.width, h = pic.height;
  if (w < 1 || h < 1) return std::nullopt;
  const double L = longestSide;
  double s = 1;
  // Pictures are only ever scaled down. At a longest side of 400, 4000x1000 gets the factor 0.1
  // and becomes 400x100, while 300x200 keeps the factor 1. Squares and upright pictures are
  // measured by their height.
  if (h < w && w > longestSide) {
    s = L / static_cast<double>(w);
  } else if (h > longestSide) {
    s = L / static_cast<double>(h);
  }
  // The cast cuts the fraction off, so a very flat picture could lose a side: 4000x2 at 100 gives
  // a height of 0.05, which is raised to 1.
  const int64_t nw = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(w) * s));
  const int64_t nh = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(h) * s));
  codec::Picture out;
  out.width = static_cast<uint32_t>(nw);
  out.height = static_cast<uint32_t>(nh);
  out.rgb.resize(static_cast<size_t>(nw * nh * 3));
  for (int64_t y = 0; y < nh; ++y) {
    // Picks one source pixel per target pixel, without averaging. As y is below nh, y * h / nh
    // stays below h, and the same holds for x, so the source is never read past its edge.
    const auto sy = static_cast<uint32_t>(y * h / nh);
    for (int64_t x = 0; x < nw; ++x) {
      const uint8_t* src = pic.Pixel(static_cast<uint32_t>(x * w / nw), sy);
      uint8_t* dst = out.rgb.data() + (y * nw + x) * 3;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  auto jpeg = codec::EncodeJpeg(out, kJpegQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}
}  // namespace

std::optional<std::string> encodePreviewJPEG(std::string_view bytes, int longestSide) {
  if (bytes.empty() || longestSide < 1) return std::nullopt;
  auto pic = codec::Decode(bytes);
  if (!pic) return std::nullopt;
  return ScaleAndEncode(*pic, longestSide);
}

std::optional<std::string> ThumbnailJPEG(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kThumbInputLimit) return std::nullopt;
  return encodePreviewJPEG(bytes, kThumbSide);
}

std::string JPEGDataURL(std::string_view jpeg) { return "data:image/jpeg;base64," + text::Base64Encode(jpeg); }

std::string ThumbnailDataURL(std::string_view bytes) {
  auto t = ThumbnailJPEG(bytes);
  return t ? JPEGDataURL(*t) : std::string();
}

std::optional<std::string> PreviewJPEGBounded(std::string_view bytes, int longestSide, int64_t inputLimit,
                                              int64_t outputLimit) {
  if (bytes.empty() || longestSide < 1) return std::nullopt;
  if (inputLimit > 0 && static_cast<int64_t>(bytes.size()) > inputLimit) return std::nullopt;
  // The loop below would not run for such a side; returning here saves the decoding.
  if (longestSide < 64) return std::nullopt;
  // One decode serves every side tried.
  auto pic = codec::Decode(bytes);
  if (!pic) return std::nullopt;
  // Halves the side until the result fits, so 640 is followed by 320, 160 and 80. Each try scales
  // the decoded original again, so losses do not add up.
  for (int side = longestSide; side >= 64; side /= 2) {
    auto jpeg = ScaleAndEncode(*pic, side);
    if (!jpeg) return std::nullopt;
    const int64_t n = static_cast<int64_t>(jpeg->size());
    // The limit applies to the finished data URL: base64 turns 3 bytes into 4, and 32 covers the
    // prefix and padding. A JPEG of 3000 bytes counts as 4032. A limit of 0 or less accepts the
    // first result.
    if (outputLimit <= 0 || n * 4 / 3 + 32 <= outputLimit) return jpeg;
  }
  return std::nullopt;
}

std::string ThumbDataURLForSHA(std::string_view digest, std::string_view bytes) {
  if (auto cached = ReadDerivJPEG(digest, "t")) return JPEGDataURL(*cached);
  // Sources are tried in turn: the given bytes, a cached preview, and last a new preview when the
  // bytes are over the thumbnail limit but within the preview limit.
  std::optional<std::string> thumb = ThumbnailJPEG(bytes);
  if (!thumb) {
    if (auto preview = ReadDerivJPEG(digest, "p")) {
      thumb = encodePreviewJPEG(*preview, kThumbSide);
    } else if (bytes.size() > kThumbInputLimit && bytes.size() <= kPreviewInputLimit) {
      if (auto made = MakePreview(bytes)) {
        // The preview is stored as well, so that a later PreviewDataURLForSHA for this digest need
        // not decode the large original again.
        WriteDerivJPEG(digest, "p", *made);
        thumb = encodePreviewJPEG(*made, kThumbSide);
      }
    }
  }
  // Nothing is stored for a failure, so the next call tries again.
  if (!thumb) return {};
  WriteDerivJPEG(digest, "t", *thumb);
  return JPEGDataURL(*thumb);
}

std::string PreviewDataURLForSHA(std::string_view digest, std::string_view bytes) {
  if (auto cached = ReadDerivJPEG(digest, "p")) {
    // A cached preview may have no thumbnail beside it, so one is added on this path as well as
    // after a new preview.
    EnsureThumbFromPreview(digest, *cached);
    return JPEGDataURL(*cached);
  }
  auto preview = MakePreview(bytes);
  if (!preview) return {};
  WriteDerivJPEG(digest, "p", *preview);
  EnsureThumbFromPreview(digest, *preview);
  return JPEGDataURL(*preview);
}

bool IsNonRasterEmbed(std::string_view format, std::string_view fileName) {
  std::string f = text::AsciiLower(text::TrimSpace(format));
  // The file name counts only when the format is blank: format "png" with a name ending in .emf is
  // not taken for a vector picture. substr drops the leading dot of the extension.
  if (f.empty()) {
    const std::string ext = PathExt(fileName);
    if (!ext.empty()) f = ext.substr(1);
  }
  return f == "emf" || f == "wmf" || f == "emz" || f == "wmz";
}

// The text tells the user that this is a vector picture, compared by file fingerprint and not
// rendered here, and suggests opening it in its own editor or saving it as PNG or JPEG. A blank
// format is shown as EMF/WMF.
std::string UnsupportedEmbedHint(std::string_view format) {
  std::string f = text::AsciiLower(text::TrimSpace(format));
  if (f.empty()) f = "emf/wmf";
  return "矢量图（" + AsciiUpper(f) +
         "，常见于绘图软件等嵌入）。已按文件指纹比对；本软件无法渲染预览，请在原编辑软件中打开原文件查看，或另存为 "
         "PNG/JPEG 后再看缩略图。";
}

}  // namespace tendra::image
