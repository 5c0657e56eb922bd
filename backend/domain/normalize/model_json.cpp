// The cached text form of the normalized-document model; the records' JSON
// comes from their descriptions in model.h.
#include <string>
#include <utility>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

namespace {

// A cached document larger than this is refused before parsing.
constexpr size_t kMaxCachedBytes = size_t{1} << 30;

}  // namespace

std::string MarshalNormalizedDocument(const NormalizedDocument& d) { return DumpJson(ToJson(d)); }

Result<NormalizedDocument> UnmarshalNormalizedDocument(std::string_view text) {
  if (text.size() > kMaxCachedBytes) return Fail("decode normalized document: too large");
  // The deepest stored form is document > paragraphs > paragraph > tableGrid >
  // Rows > row > cell (plus table row views): a small cap suffices.
  constexpr int kMaxNesting = 32;
  // Read straight from the text; what that read gives up on (damaged entries
  // included) goes through the tree, which decides as before.
  if (auto direct = json::DecodeText<NormalizedDocument>(text, kMaxNesting)) return std::move(*direct);
  auto j = ParseJson(text, kMaxNesting);
  if (!j) return WrapFail("decode normalized document", j.error());
  return json::Decode<NormalizedDocument>(*j);
}

}  // namespace tendra::normalize
