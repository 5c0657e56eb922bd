/*
 * Answers a request for one picture of a match with a cache reference, a data URL or a reason for
 * having neither, and serves the cached files to the page. A request first looks up the picture's
 * digest in the stored comparison and loads it by that; if the stored text has no such digest,
 * both documents are compared afresh. Both ways end in the same encoding step, which fills the
 * cache that the middleware reads.
 */
#include "backend/app/workspace/image_preview.h"

#include <vector>

#include "backend/app/workspace/image_compare.h"
#include "backend/app/workspace/image_deriv_init.h"
#include "backend/app/workspace/pair_documents.h"
#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/deriv.h"

namespace tendra::app {

namespace {

ImagePreviewDTO Answer(int64_t index, const std::string& side) {
  ImagePreviewDTO p;
  p.Side = side;
  p.MatchIndex = index;
  return p;
}

ImagePreviewDTO Empty(int64_t index, const std::string& side, std::string_view reason) {
  ImagePreviewDTO p = Answer(index, side);
  p.EmptyReason = std::string(reason);
  return p;
}

ImagePreviewDTO Ref(int64_t index, const std::string& side, const std::string& digest) {
  ImagePreviewDTO p = Answer(index, side);
  p.PreviewRef = digest;
  return p;
}

// True for an empty string; the caller's length check is what turns that away.
bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

void NotFound(shell::HttpResponse& res) {
  res.status = 404;
  res.contentType = "text/plain; charset=utf-8";
  res.headers.emplace("X-Content-Type-Options", "nosniff");
  res.body = "404 page not found\n";
}

}  // namespace

std::optional<PreviewTarget> resolvePreviewTarget(std::string_view stored, int64_t index, std::string_view side,
                                                  const std::string& pathA, const std::string& pathB) {
  // Checked ahead of the cast to size_t below, which would turn a negative index into a huge one.
  if (index < 0) return std::nullopt;
  auto c = decodeStoredImageCompare(stored);
  if (!c || index >= static_cast<int64_t>(c->Matches.size())) return std::nullopt;
  const ImageMatchDTO& m = c->Matches[static_cast<size_t>(index)];
  // Any side but "a" means B here, so the caller must have checked the side already.
  const std::string& digest = side == "a" ? m.SHA256A : m.SHA256B;
  if (digest.empty()) return std::nullopt;
  return PreviewTarget{digest, side == "a" ? pathA : pathB};
}

ImagePreviewDTO previewFromEmbedded(const std::string& digest, int64_t index, const std::string& side,
                                    const image::EmbeddedImage& img) {
  // Format and size are checked first, so a picture that cannot be previewed is refused before any
  // encoding.
  if (image::IsNonRasterEmbed(img.Format, img.FileName)) return Empty(index, side, kReasonUnsupported);
  if (img.Bytes().size() > image::kPreviewInputLimit) return Empty(index, side, kReasonTooLarge);
  std::string url = image::PreviewDataURLForSHA(digest, img.Bytes());
  if (url.empty()) return Empty(index, side, kReasonEncodeFailed);
  // Asked only after encoding, which may have put the file in the cache. If it is there, the short
  // reference goes out and the data URL is dropped; otherwise the page gets the data URL.
  if (image::HasDerivJPEG(digest, "p")) return Ref(index, side, digest);
  ImagePreviewDTO p = Answer(index, side);
  p.DataURL = std::move(url);
  return p;
}

ImagePreviewDTO buildImagePreviewBySHA(const std::string& path, const std::string& digest, int64_t index,
                                       const std::string& side) {
  // A cached preview is answered without opening the document.
  if (image::HasDerivJPEG(digest, "p")) return Ref(index, side, digest);
  std::optional<image::EmbeddedImage> img = image::LoadImageBySHA(path, digest);
  if (!img) {
    // Loading the single picture found nothing, so all pictures of the document are extracted and
    // searched for the digest.
    auto images = image::ExtractFromPathCached(path);
    if (!images) return Empty(index, side, kReasonExtractFailed);
    img = image::FindBySHA(*images, digest);
    if (!img || img->Bytes().empty()) return Empty(index, side, kReasonNoBytes);
  }
  return previewFromEmbedded(digest, index, side, *img);
}

Result<ImagePreviewDTO> buildImagePreviewFallback(const std::string& pathA, const std::string& pathB, int64_t index,
                                                  const std::string& side) {
  // An error only if neither document can hold pictures. If an extraction fails further down, the
  // answer is a preview with a reason instead.
  if (!image::CanExtractEmbeddedImages(pathA) && !image::CanExtractEmbeddedImages(pathB))
    return Fail(std::string(kErrMatchIndexRange));
  auto a = image::ExtractFromPathCached(pathA);
  auto b = image::ExtractFromPathCached(pathB);
  if (!a || !b) return Empty(index, side, kReasonExtractFailed);
  const image::PairComparison cmp = image::ComparePairOptions(*a, *b, image::kSimilarThreshold, false);
  if (index < 0 || index >= static_cast<int64_t>(cmp.Matches.size())) return Fail(std::string(kErrMatchIndexRange));
  const image::PairMatch& m = cmp.Matches[static_cast<size_t>(index)];
  const image::EmbeddedImage& img = side == "a" ? m.ImageA : m.ImageB;
  if (img.Bytes().empty()) return Empty(index, side, kReasonNoBytes);
  // There is no stored digest on this path, so the one computed on extraction names the cache
  // file.
  return previewFromEmbedded(img.SHA256, index, side, img);
}

Result<ImagePreviewDTO> GetPairImagePreview(compare::Repository& pairs, document::Repository& docs,
                                            const std::string& pairId, int64_t index, const std::string& sideArg) {
  // The side is accepted in any case and with blanks around it: " A " becomes "a".
  const std::string side = text::AsciiLower(text::TrimSpace(sideArg));
  if (side != "a" && side != "b") return Fail(std::string(kErrSideAB));
  if (index < 0) return Fail(std::string(kErrMatchIndexRange));
  auto loaded = loadPairDocuments(pairs, docs, pairId);
  if (!loaded) return Fail(loaded.error());
  const std::string& pathA = loaded->a.FilePath;
  const std::string& pathB = loaded->b.FilePath;
  // Must come before the cache is asked for a preview, since the root may not have been set yet.
  ensureImageDerivRoot();
  if (auto target = resolvePreviewTarget(loaded->pair.ImageCompareJSON, index, side, pathA, pathB))
    return buildImagePreviewBySHA(target->path, target->digest, index, side);
  return buildImagePreviewFallback(pathA, pathB, index, side);
}

std::optional<DerivAddress> parseImgDerivPath(std::string_view path) {
  if (!path.starts_with(kImgDerivPrefix)) return std::nullopt;
  // For "/img-deriv/0123456789ABCDEF/T/" the rest is trimmed to "0123456789ABCDEF/T", split in two
  // and lower-cased, giving a 16-digit digest and kind "t". A third part makes it no address.
  const std::vector<std::string_view> parts = text::Split(TrimSlashes(path.substr(kImgDerivPrefix.size())), "/");
  if (parts.size() != 2) return std::nullopt;
  DerivAddress out{text::AsciiLower(text::TrimSpace(parts[0])), text::AsciiLower(text::TrimSpace(parts[1]))};
  // The digest becomes part of a file path, so only hexadecimal digits pass, which keeps dots and
  // slashes out.
  if (out.digest.size() < 16 || out.digest.size() > 64 || !IsLowerHex(out.digest)) return std::nullopt;
  if (out.kind != "t" && out.kind != "p") return std::nullopt;
  return out;
}

shell::Middleware ImgDerivMiddleware() {
  return [](const shell::HttpRequest& req, shell::HttpResponse& res) -> bool {
    // The bare prefix has 11 characters, so it is taken here and ends in a 404.
    if (req.path.size() <= 10 || !req.path.starts_with(kImgDerivPrefix)) return false;
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.body.clear();
      return true;
    }
    ensureImageDerivRoot();
    const auto addr = parseImgDerivPath(req.path);
    const auto file = addr ? image::SafeDerivFilePath(addr->digest, addr->kind) : std::nullopt;
    // A bad address, a refused path and a failed read all arrive here as a failed result and share
    // one 404.
    auto data = file ? fileio::ReadFile(*file, kMaxServedDerivBytes) : Result<std::string>(Fail("not an address"));
    if (!data || data->empty()) {
      NotFound(res);
      return true;
    }
    res.status = 200;
    res.contentType = "image/jpeg";
    // The address names the picture by its digest, so the page may keep the answer for 365 days
    // without asking again.
    res.headers.emplace("Cache-Control", std::string(kDerivCacheControl));
    // HEAD reads the file too, so its status and headers match those of GET, but it sends no body.
    if (req.method == "GET") res.body = std::move(*data);
    return true;
  };
}

}  // namespace tendra::app
