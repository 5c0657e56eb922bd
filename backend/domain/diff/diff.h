// The rune diff service: the differences of two texts, rune by rune, as typed
// chunks for human-readable summaries (the pair evidence workbook).
//
// Text is UTF-8; an invalid byte counts as one rune U+FFFD, so chunks are always
// valid UTF-8. Nothing fails. One Service is built at start-up and shared: it
// only reads its differ, so concurrent callers are safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/platform/textdiff/textdiff.h"

namespace tendra::diff {

inline constexpr const char* kChunkEqual = "equal";
inline constexpr const char* kChunkDelete = "delete";  // only in the first text
inline constexpr const char* kChunkInsert = "insert";  // only in the second text

struct Chunk {
  std::string Type;
  std::string Text;
  bool operator==(const Chunk&) const = default;
};
// {"type": ..., "text": ...}
using json::ToJson;

TENDRA_JSON_RECORD(Chunk, "diff chunk",
                   json::Field("type", &R::Type),
                   json::Field("text", &R::Text))

class Service {
 public:
  // The differ's defaults: a budget of differ steps per call, no clock.
  Service() = default;
  // For tests: a differ with another limit or clock.
  explicit Service(textdiff::Options options) : differ_(std::move(options)) {}

  // The non-empty chunks in text order, after the semantic clean-up. Past the
  // time limit the result is coarser but still spells both texts.
  std::vector<Chunk> DiffRunes(std::string_view a, std::string_view b) const;

 private:
  textdiff::Differ differ_;
};

}  // namespace tendra::diff
