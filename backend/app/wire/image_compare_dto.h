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
#include "backend/base/json.h"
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

Json ToJson(const ImageMatchDTO& m);
Json ToJson(const ImageCompareDTO& c);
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
