#include "backend/base/json.h"

namespace tendra {

namespace {
// Depth of [ and { nesting outside strings; stops early once past limit.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}
}  // namespace

Result<Json> ParseJson(std::string_view text, int maxDepth) {
  if (!NestingWithin(text, maxDepth)) return Fail("parse json: nesting too deep");
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail("parse json: malformed JSON");
  return j;
}

std::string DumpJson(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }

}  // namespace tendra
