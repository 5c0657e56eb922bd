// JSON with keys kept in insertion order (records are written in the order their
// specification fixes), plus helpers for omit-when-empty fields and decoding
// without exceptions escaping.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "backend/base/error.h"

namespace tendra {

using Json = nlohmann::ordered_json;

// Parses text; malformed JSON, or nesting deeper than maxDepth, is an error.
Result<Json> ParseJson(std::string_view text, int maxDepth = 512);

// Compact (indent < 0) or indented text; invalid UTF-8 in strings is replaced,
// never thrown on.
std::string DumpJson(const Json& j, int indent = -1);

// Runs fn, turning a JSON exception (wrong type, missing key) into an Error
// prefixed with what.
template <typename Fn>
auto CatchJson(std::string_view what, Fn&& fn) -> Result<decltype(fn())> {
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string(what) + ": " + e.what());
  }
}

namespace json {

// Sets key only when the value is not empty / zero / false (Go's omitempty).
inline void PutOmitEmpty(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
inline void PutOmitEmpty(Json& j, const char* key, bool v) {
  if (v) j[key] = v;
}
template <typename T>
  requires std::is_arithmetic_v<T>
inline void PutOmitEmpty(Json& j, const char* key, T v) {
  if (v != T{}) j[key] = v;
}
inline void PutOmitEmpty(Json& j, const char* key, Json v) {
  if (!(v.is_null() || ((v.is_array() || v.is_object()) && v.empty()))) j[key] = std::move(v);
}

// Reads key into out when present and not null; keeps out otherwise.
// Throws nlohmann's exception on a wrong type: use inside CatchJson.
template <typename T>
inline void Read(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace json
}  // namespace tendra
