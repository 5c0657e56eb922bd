/*
 * Decodes, strips and writes the stored form of a pair's image comparison. Reading goes from
 * column text through ParseJson and ImageCompareFromJson, and each failure on the way becomes
 * nullopt and finally an empty record. Thumbnails are stripped both on writing and on reading, so
 * text that carries them still yields none.
 */
#include "backend/app/wire/image_compare_dto.h"

#include <utility>

#include "backend/base/text.h"

namespace tendra::app {

Result<ImageCompareDTO> ImageCompareFromJson(const Json& j) {
  if (!j.is_object()) return Fail("decode imageCompare: not an object");
  return json::Decode<ImageCompareDTO>(j);
}

std::optional<ImageCompareDTO> decodeStoredImageCompare(std::string_view text) {
  if (text::TrimSpace(text).empty()) return std::nullopt;
  auto j = ParseJson(text, 16);
  if (!j) return std::nullopt;
  auto c = ImageCompareFromJson(*j);
  if (!c) return std::nullopt;
  return std::move(*c);
}

// Works on its own copy, so storedImageCompareJSON leaves the caller's thumbnails in place.
ImageCompareDTO withoutThumbs(ImageCompareDTO c) {
  for (auto& m : c.Matches) {
    m.ThumbA.clear();
    m.ThumbB.clear();
    m.ThumbRefA.clear();
    m.ThumbRefB.clear();
  }
  return c;
}

std::string storedImageCompareJSON(const ImageCompareDTO& c) { return DumpJson(ToJson(withoutThumbs(c))); }

ImageCompareDTO imageCompareFromPairRecord(const compare::PairRecord& pair) {
  auto c = decodeStoredImageCompare(pair.ImageCompareJSON);
  if (!c) return {};
  return withoutThumbs(std::move(*c));
}

}  // namespace tendra::app
