#include "backend/base/json.h"

#include <cmath>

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

namespace tendra::json {

Json Number(double v) {
  // Below 2^53 every integral double is an exact integer, so nothing is lost.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
    return Json(static_cast<int64_t>(v));
  return Json(v);
}

void PutNumber(Json& j, const char* key, double v) {
  if (v != 0) j[key] = Number(v);
}

Json StringsOrNull(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

ObjectReader::ObjectReader(const Json& j, std::string what) : j_(j), what_(std::move(what)) {
  if (!j_.is_object() && !j_.is_null()) err_ = what_ + ": not an object";
}

const Json* ObjectReader::Member(const char* key) const {
  if (!ok() || !j_.is_object()) return nullptr;
  auto it = j_.find(key);
  if (it == j_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json* ObjectReader::List(const char* key) {
  const Json* m = Member(key);
  if (m != nullptr && !m->is_array()) {
    Bad(key, "a list");
    return nullptr;
  }
  return m;
}

void ObjectReader::Bad(const char* key, const char* want) {
  if (ok()) err_ = what_ + "." + key + ": not " + want;
}

void ObjectReader::SetError(std::string text) {
  if (ok()) err_ = std::move(text);
}

void ObjectReader::Str(const char* key, std::string& out) {
  const Json* m = Member(key);
  if (m == nullptr) return;
  if (!m->is_string()) return Bad(key, "a string");
  out = m->get_ref<const std::string&>();
}

void ObjectReader::Bool(const char* key, bool& out) {
  const Json* m = Member(key);
  if (m == nullptr) return;
  if (!m->is_boolean()) return Bad(key, "a boolean");
  out = m->get<bool>();
}

void ObjectReader::Float(const char* key, double& out) {
  const Json* m = Member(key);
  if (m == nullptr) return;
  if (!m->is_number()) return Bad(key, "a number");
  out = m->get<double>();
}

void ObjectReader::Strings(const char* key, std::vector<std::string>& out) {
  const Json* m = List(key);
  if (m == nullptr) return;
  out.clear();
  out.reserve(m->size());
  for (const auto& e : *m) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      return Bad(key, "a list of strings");
    }
  }
}

}  // namespace tendra::json
