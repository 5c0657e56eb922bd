// The wire record of a pair's image comparison: the pictures embedded in both
// files that are identical or look alike, as the pair workspace shows them and
// as the column compare_pairs.image_compare_json keeps them.
//
// The column holds one JSON object: the compare run's first summary, or the
// fuller form written once the pair's images were viewed (formats, preview
// hints, pages, labels and figure numbers; "locateVersion" 2 once the locations
// were read from the files). Every reader decodes either shape into
// ImageCompareDTO. Thumbnails ("thumbA", "thumbB", "thumbRefA", "thumbRefB") are
// never stored: the derivative cache keeps them.
//
// Plain values; no thread-safety concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"

namespace tendra::app {

inline constexpr int64_t kImageLocateVersion = 2;

struct ImageMatchDTO {
  std::string MatchType;  // "exact" or "similar"
  std::string SHA256A;
  std::string SHA256B;
  std::string PHashA;
  std::string PHashB;
  std::string FileNameA;
  std::string FileNameB;
  std::string FormatA;  // lower case, without a dot
  std::string FormatB;
  int64_t Distance = 0;
  std::string ThumbA;  // inline JPEG data URL
  std::string ThumbB;
  std::string ThumbRefA;  // the digest, when the thumbnail sits in the derivative cache
  std::string ThumbRefB;
  int64_t SegAIndex = 0;  // paragraph index of the figure, -1 when unresolved
  int64_t SegBIndex = 0;
  int64_t FigureOrdinalA = 0;
  int64_t FigureOrdinalB = 0;
  int64_t PageA = 0;
  int64_t PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  std::string PreviewHint;  // set for vector pictures that cannot be drawn
  bool operator==(const ImageMatchDTO&) const = default;
};

struct ImageCompareDTO {
  int64_t ExactCount = 0;
  int64_t SimilarCount = 0;
  int64_t CountA = 0;
  int64_t CountB = 0;
  int64_t LocateVersion = 0;
  std::vector<ImageMatchDTO> Matches;
  bool operator==(const ImageCompareDTO&) const = default;
};

using json::ToJson;

TENDRA_JSON_RECORD(ImageMatchDTO, "imageMatch",
                   json::Field("matchType", &R::MatchType),
                   json::Field("sha256A", &R::SHA256A),
                   json::Field("sha256B", &R::SHA256B),
                   json::Field("phashA", &R::PHashA).OmitEmpty(),
                   json::Field("phashB", &R::PHashB).OmitEmpty(),
                   json::Field("fileNameA", &R::FileNameA).OmitEmpty(),
                   json::Field("fileNameB", &R::FileNameB).OmitEmpty(),
                   json::Field("formatA", &R::FormatA).OmitEmpty(),
                   json::Field("formatB", &R::FormatB).OmitEmpty(),
                   json::Field("distance", &R::Distance).OmitEmpty(),
                   json::Field("thumbA", &R::ThumbA).OmitEmpty(),
                   json::Field("thumbB", &R::ThumbB).OmitEmpty(),
                   json::Field("thumbRefA", &R::ThumbRefA).OmitEmpty(),
                   json::Field("thumbRefB", &R::ThumbRefB).OmitEmpty(),
                   json::Field("segAIndex", &R::SegAIndex).OmitEmpty(),
                   json::Field("segBIndex", &R::SegBIndex).OmitEmpty(),
                   json::Field("figureOrdinalA", &R::FigureOrdinalA).OmitEmpty(),
                   json::Field("figureOrdinalB", &R::FigureOrdinalB).OmitEmpty(),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("pageLabelA", &R::PageLabelA).OmitEmpty(),
                   json::Field("pageLabelB", &R::PageLabelB).OmitEmpty(),
                   json::Field("previewHint", &R::PreviewHint).OmitEmpty())

TENDRA_JSON_RECORD(ImageCompareDTO, "imageCompare",
                   json::Field("exactCount", &R::ExactCount),
                   json::Field("similarCount", &R::SimilarCount),
                   json::Field("countA", &R::CountA),
                   json::Field("countB", &R::CountB),
                   json::Field("locateVersion", &R::LocateVersion).OmitEmpty(),
                   json::Field("matches", &R::Matches))

// A stored comparison must be an object (null is not).
Result<ImageCompareDTO> ImageCompareFromJson(const Json& j);

// The stored text decoded; nullopt when it is blank or does not decode.
std::optional<ImageCompareDTO> decodeStoredImageCompare(std::string_view text);
// The comparison with every thumbnail and thumbnail reference emptied.
ImageCompareDTO withoutThumbs(ImageCompareDTO c);
// The column text of a comparison: compact JSON without thumbnails.
std::string storedImageCompareJSON(const ImageCompareDTO& c);

// The stored comparison without thumbnails; an empty record for an empty or
// undecodable column.
ImageCompareDTO imageCompareFromPairRecord(const compare::PairRecord& pair);

}  // namespace tendra::app
