// The pictures embedded in a DOCX or PDF file: each with the SHA-256 digest of
// its bytes, its perceptual hash, format and size, and for DOCX files the page,
// printed page label and figure ordinal of its first drawing.
//
// Files are read where the user keeps them and never written. They are bid
// documents, so every read is bounded: a DOCX media part over
// kMaxPictureBytes is skipped; a PDF is scanned in windows (never read whole)
// and its image streams are capped at kMaxPictureBytes raw and inflated; a
// picture whose declared pixel count passes the decoder's cap keeps no
// perceptual hash. Such a picture is skipped or left unhashed, never a failure
// of the file: the only errors are a DOCX that is not a readable archive (the
// archive reader's error) and a PDF that cannot be read.
//
// Every function may run on any number of threads at once; the extraction cache
// takes its own lock, never while a file is read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::image {

inline constexpr uint64_t kMaxPictureBytes = 64ull << 20;
// Pictures above this many bytes get no perceptual hash.
inline constexpr uint64_t kMaxHashBytes = 1'572'864;
inline constexpr size_t kExtractCacheEntries = 12;
inline constexpr uint64_t kExtractCacheMaxBytes = 256ull << 20;

// One picture; a plain value, copied freely (the bytes are shared, read-only).
struct EmbeddedImage {
  std::string SHA256;    // 64 lower-case hexadecimal digits of the bytes as hashed
  std::string PHash;     // 16 hexadecimal digits, or "" when not computed
  std::string FileName;  // DOCX: base name of the media part; PDF: ""
  std::string Format;    // "png", "jpeg", ..., "flatedecode", "unknown"
  int64_t Size = 0;      // bytes hashed
  int64_t Page = 0;      // DOCX: physical page of its first drawing, 0 when unknown
  std::string PageLabel;
  int64_t ParaIndex = 0;  // DOCX: figure ordinal (from 1) of its first drawing, 0 when unknown
  std::shared_ptr<const std::string> Data;  // the bytes, only when asked for

  std::string_view Bytes() const { return Data ? std::string_view(*Data) : std::string_view(); }
};

// The lower-cased extension of a path: from the last dot of its final element,
// where both '/' and '\' end an element; "" when there is none.
std::string PathExt(std::string_view path);

bool CanExtractEmbeddedImages(std::string_view path);

// The pictures of a ".docx" or ".pdf" file (by extension, any case), without
// repeated digests (the first in file order is kept); any other extension gives
// an empty list.
Result<std::vector<EmbeddedImage>> extractFromPath(const std::string& path, bool withBytes);
Result<std::vector<EmbeddedImage>> ExtractFromPath(const std::string& path);
Result<std::vector<EmbeddedImage>> ExtractFingerprintsFromPath(const std::string& path);

// ExtractFromPath through a cache of the twelve files used last, keyed by
// absolute path, modification time and size. A result whose bytes pass
// kExtractCacheMaxBytes is returned and not kept; the cache evicts the least
// recently used files while its bytes pass that total. Failures are not cached.
Result<std::vector<EmbeddedImage>> ExtractFromPathCached(const std::string& path);

// Empties the cache and sets its byte total (tests).
void ResetExtractCache(uint64_t maxBytes = kExtractCacheMaxBytes);

// The DOCX media parts whose digests are in the set (lower-case), with bytes;
// no page, label, ordinal or hash. Stops reading once all were found. Never
// fails: another extension or an unreadable archive gives an empty map.
std::map<std::string, EmbeddedImage> LoadImagesBySHASet(const std::string& path, const std::set<std::string>& digests);

// One such picture; the digest is trimmed and lower-cased, and one of fewer
// than 16 characters is never found.
std::optional<EmbeddedImage> LoadImageBySHA(const std::string& path, std::string_view digest);

// The first picture whose digest equals digest exactly.
std::optional<EmbeddedImage> FindBySHA(const std::vector<EmbeddedImage>& images, std::string_view digest);

// The picture of a DOCX figure ordinal (from 1), with bytes. Errors: "invalid
// figure ordinal", the archive's open error, "missing document.xml", "figure
// ordinal N not found", "figure ordinal N has no embed target", "media NAME
// missing".
Result<EmbeddedImage> LoadDOCXFigureByOrdinal(const std::string& path, int64_t ordinal);

}  // namespace tendra::image
