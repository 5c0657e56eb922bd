// The larger preview of one picture of a pair's image match, and the serving of
// cached image derivatives at "/img-deriv/<digest>/<kind>" (kind "t" thumbnail,
// "p" preview) to the page.
//
// A preview is sent as a reference into the derivative cache when its file
// exists, else as a data URL, else with the reason there is none. The
// derivative answers only read files inside the derivative folder; the bridge
// checks the session before the middleware sees a request. Everything here may
// run on any thread; nothing keeps state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app/wire/image_preview_dto.h"
#include "backend/base/error.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/image/extract.h"
#include "backend/platform/shell/assets.h"

namespace tendra::app {

inline constexpr std::string_view kErrMatchIndexRange = "matchIndex out of range";
inline constexpr std::string_view kErrSideAB = "side must be a or b";

inline constexpr std::string_view kReasonExtractFailed = "extract_failed";
inline constexpr std::string_view kReasonNoBytes = "no_bytes";
inline constexpr std::string_view kReasonUnsupported = "unsupported_format";
inline constexpr std::string_view kReasonTooLarge = "source_too_large";
inline constexpr std::string_view kReasonEncodeFailed = "encode_failed";

inline constexpr std::string_view kImgDerivPrefix = "/img-deriv/";
// A derivative is a small JPEG; a file above this is not served.
inline constexpr uint64_t kMaxServedDerivBytes = 8ull << 20;
inline constexpr std::string_view kDerivCacheControl = "private, max-age=31536000, immutable";

using json::ToJson;

// The preview of the side's picture of match index of the pair. Errors: the
// side and index checks, the pair's and documents' lookups (unchanged), and an
// index past the matches of both the stored and a fresh comparison.
Result<ImagePreviewDTO> GetPairImagePreview(compare::Repository& pairs, document::Repository& docs,
                                            const std::string& pairId, int64_t index, const std::string& side);

// ---- the steps, exposed for tests -------------------------------------------------------

struct PreviewTarget {
  std::string digest;
  std::string path;
};
// The digest of the side's picture at index in the stored comparison, with that
// side's document path; nullopt when the text is blank, does not decode, has no
// such match or the match no digest on the side.
std::optional<PreviewTarget> resolvePreviewTarget(std::string_view stored, int64_t index, std::string_view side,
                                                  const std::string& pathA, const std::string& pathB);
ImagePreviewDTO buildImagePreviewBySHA(const std::string& path, const std::string& digest, int64_t index,
                                       const std::string& side);
ImagePreviewDTO previewFromEmbedded(const std::string& digest, int64_t index, const std::string& side,
                                    const image::EmbeddedImage& img);
Result<ImagePreviewDTO> buildImagePreviewFallback(const std::string& pathA, const std::string& pathB, int64_t index,
                                                  const std::string& side);

struct DerivAddress {
  std::string digest;  // 16 to 64 lower-case hexadecimal digits
  std::string kind;    // "t" or "p"
};
// The digest and kind of a derivative address; nullopt for anything else.
std::optional<DerivAddress> parseImgDerivPath(std::string_view path);

// The asset server's hook for derivative addresses: GET and HEAD answer the
// cached JPEG (404 when it is missing, empty, too large or the address is
// not one); other methods 405. Any other path is left to the asset server.
shell::Middleware ImgDerivMiddleware();

}  // namespace tendra::app
