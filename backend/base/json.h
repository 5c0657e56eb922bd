// JSON with keys kept in insertion order (records are written in the order their
// stored format fixes), plus helpers for omit-when-empty fields and decoding
// without exceptions escaping: the stored number and list forms (Number,
// PutNumber, *OrNull) and ObjectReader, a member reader that checks every type
// and range itself so that a damaged stored record is an Error, never a throw
// or an undefined conversion.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Reads JSON text front to back without building a tree, for decoders that
// fill records straight from the text. It accepts nothing ParseJson refuses
// and reads every value as ParseJson would hold it; where it cannot be sure
// of that (a number it cannot convert exactly, nesting past kMaxDepth) it
// gives up as on bad text, and the caller reads the text through ParseJson,
// which then decides. Every call fails on bad text or on giving up: false,
// or -1 from Member and Element.
class TextReader {
 public:
  // The default nesting limit, within ParseJson's default.
  static constexpr int kMaxDepth = 256;

  enum class Kind { End, Object, Array, String, Number, True, False, Null, Bad };

  // Gives up past maxDepth levels of nesting: give it a limit no larger than
  // the one ParseJson would be given.
  explicit TextReader(std::string_view text, int maxDepth = kMaxDepth) : s_(text), maxDepth_(maxDepth) {}

  // The kind of the next value, by its first byte (whitespace skipped).
  Kind Next();
  // Consumes null when it is next.
  bool Null();
  bool Bool(bool& out);
  bool String(std::string& out);
  // A number as ParseJson holds it: unsigned, integer or float.
  bool Number(Json& out);
  // Consumes the opening bracket.
  bool BeginObject();
  bool BeginArray();
  // After BeginObject: 1 with the next member's key (its colon consumed; the
  // key lives until the next call), 0 at the closing brace, -1 on bad text.
  int Member(std::string_view& key, bool& first);
  // After BeginArray: 1 when another element follows, 0 at the closing
  // bracket, -1 on bad text.
  int Element(bool& first);
  // Reads past the next value, whatever it is.
  bool Skip();
  // Only whitespace remains.
  bool AtEnd();

 private:
  bool SkipSpace();
  bool Open(Kind kind);
  // Past the closing bracket (0) or the comma before the next entry (1).
  int Advance(char close, bool& first);
  // The string at the cursor: view points into the text, or into buf when the
  // string holds escapes.
  bool ReadString(std::string& buf, std::string_view& view);
  bool Escape(std::string& out);
  bool Literal(std::string_view word);

  std::string_view s_;
  size_t p_ = 0;
  int maxDepth_;
  int depth_ = 0;
  std::string keyBuf_;
  std::string scratch_;
};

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

// ---- writing stored records ---------------------------------------------------

// A float in the stored number form: an integral value inside the exactly
// representable range is written without a fraction ("16", not "16.0").
Json Number(double v);

// Sets key to Number(v) unless v is 0 (omit-when-empty for floats).
void PutNumber(Json& j, const char* key, double v);

// The list as a JSON array, or null when it is empty (the stored form of an
// absent list).
Json StringsOrNull(const std::vector<std::string>& v);

template <std::integral T>
Json IntsOrNull(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (T x : v) a.push_back(x);
  return a;
}

// Each element through toJson; null when the list is empty.
template <typename T, typename Fn>
Json ListOrNull(const std::vector<T>& v, Fn&& toJson) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& x : v) a.push_back(toJson(x));
  return a;
}

// Each element through the ToJson overload of its own namespace; [] when empty.
template <typename T>
Json Records(const std::vector<T>& v) {
  Json a = Json::array();
  for (const auto& x : v) a.push_back(ToJson(x));
  return a;
}

// Each element through the ToJson overload of its own namespace; null when empty.
template <typename T>
Json RecordsOrNull(const std::vector<T>& v) {
  return v.empty() ? Json(nullptr) : Records(v);
}

// Sets key to Records(v) unless v is empty (omit-when-empty for lists).
template <typename T>
void PutRecords(Json& j, const char* key, const std::vector<T>& v) {
  if (!v.empty()) j[key] = Records(v);
}

// Sets key to the record's ToJson when there is one.
template <typename T>
void PutRecord(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = ToJson(*v);
}

// ---- reading stored records ---------------------------------------------------

// A JSON integer, or a float with a whole value, that fits T. Anything else
// (a fraction, a value outside T, not a number) is refused, so no conversion is
// ever undefined.
template <std::signed_integral T>
bool IntegerValue(const Json& v, T& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<int64_t>();
    if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        s > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return false;
    out = static_cast<T>(s);
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // min() is a power of two, exact as a double; -min() is one past max().
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    if (!(d >= lo && d < -lo) || d != static_cast<double>(static_cast<int64_t>(d))) return false;
    out = static_cast<T>(d);
    return true;
  }
  return false;
}

// Reads the members of one JSON object with every type checked, remembering
// the first problem instead of throwing. A missing or null member leaves the
// target as it is; null (instead of an object) reads as an empty object.
// Errors read "decode <what>.<key>: not <kind>".
class ObjectReader {
 public:
  ObjectReader(const Json& j, std::string what);

  bool ok() const { return err_.empty(); }
  Error error() const { return Error("decode " + err_); }
  const std::string& what() const { return what_; }

  // value when every read so far succeeded, else the first error.
  template <typename T>
  Result<T> Finish(T value) const {
    if (!ok()) return Fail(error());
    return value;
  }

  // The member, or nullptr when missing, null, after an error, or when this is
  // not an object.
  const Json* Member(const char* key) const;
  // A list member, or nullptr when missing or null (an error when not a list).
  const Json* List(const char* key);

  void Bad(const char* key, const char* want);
  // Keeps text as the first problem (already prefixed as the caller wants).
  void SetError(std::string text);
  void Fault(const Error& e) { SetError(e.Text()); }
  // Keeps inner's first problem as this reader's, unprefixed (a member record
  // read in place).
  void Adopt(const ObjectReader& inner) {
    if (!inner.ok()) SetError(inner.err_);
  }

  void Str(const char* key, std::string& out);
  void Bool(const char* key, bool& out);
  void Float(const char* key, double& out);
  template <std::signed_integral T>
  void Int(const char* key, T& out) {
    const Json* m = Member(key);
    if (m != nullptr && !IntegerValue(*m, out)) Bad(key, "an integer");
  }
  // Null elements read as empty strings / 0.
  void Strings(const char* key, std::vector<std::string>& out);
  template <std::signed_integral T>
  void Ints(const char* key, std::vector<T>& out) {
    const Json* m = List(key);
    if (m == nullptr) return;
    out.clear();
    out.reserve(m->size());
    for (const auto& e : *m) {
      T v = 0;
      if (!e.is_null() && !IntegerValue(e, v)) return Bad(key, "a list of integers");
      out.push_back(v);
    }
  }
  // Decodes every element with fn (const Json& -> Result<T>); the first failing
  // element's error becomes this reader's.
  template <typename T, typename Fn>
  void Records(const char* key, std::vector<T>& out, Fn&& fn) {
    const Json* m = List(key);
    if (m == nullptr) return;
    out.clear();
    out.reserve(m->size());
    for (const auto& e : *m) {
      auto v = fn(e);
      if (!v) return Fault(v.error());
      out.push_back(std::move(*v));
    }
  }

 private:
  const Json& j_;
  std::string what_;
  std::string err_;
};

}  // namespace json
}  // namespace tendra
