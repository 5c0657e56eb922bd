// One matched image's preview address and the reason when there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json_fields.h"

namespace tendra::app {

using json::ToJson;

struct ImagePreviewDTO {
  std::string DataURL;
  std::string PreviewRef;  // the digest; the page loads "/img-deriv/<digest>/p"
  std::string Side;        // "a" or "b"
  int64_t MatchIndex = 0;
  std::string EmptyReason;
  bool operator==(const ImagePreviewDTO&) const = default;
};

TENDRA_JSON_RECORD(ImagePreviewDTO, "imagePreview",
                   json::Field("dataUrl", &R::DataURL).OmitEmpty(),
                   json::Field("previewRef", &R::PreviewRef).OmitEmpty(),
                   json::Field("side", &R::Side),
                   json::Field("matchIndex", &R::MatchIndex),
                   json::Field("emptyReason", &R::EmptyReason).OmitEmpty())

}  // namespace tendra::app
