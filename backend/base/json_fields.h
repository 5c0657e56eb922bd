// One description of a record's JSON fields, from which its writer, its reader
// and its list of keys and kinds all come, so that no record is written out
// twice by hand.
//
// Contract:
//   - A record is described once, right after its struct, in the struct's own
//     namespace:
//         TENDRA_JSON_RECORD(MatchSpanDTO, "matchSpan",
//             json::Field("segIndex", &R::SegIndex).OmitEmpty(),
//             json::Field("localStart", &R::LocalStart));
//     ("matchSpan" names the record in decode errors; R is the record type).
//   - Keys are written in the order described; that order is the stored and
//     wire order and must not be changed lightly.
//   - The rule of a field:
//       default      always written (an absent optional as null, a list as []);
//       OmitEmpty()  left out when empty: "" / 0 / false / an empty list /
//                    nullopt (an optional list also when its list is empty);
//       OrNull()     written as null when empty in the same sense.
//     RowsOrNull() on a list or map of lists also writes each empty inner list
//     as null (the stored form of a table's empty row).
//     A double is written in the stored number form (json::Number: "16", not
//     "16.0"); Plain() writes it as the JSON library does.
//   - Member types: std::string, bool, integers, double, Json (copied as it
//     stands), described records, records with a ToJson of their own (write
//     only), and std::vector / std::optional / std::shared_ptr of any of
//     these, and std::map from string to any of these (written as an object in
//     key order). A null shared_ptr is empty and is written as null; a null
//     list element or map value reads as the element type's default (nullptr
//     for a shared_ptr).
//   - Reading (json::Decode, json::ReadFields) goes through ObjectReader: a
//     missing or null member keeps the record's default, a wrong type is an
//     Error naming "<what>.<key>", never a throw.
//   - json::Kinds lists every described key with its JSON kind ("string",
//     "number", "boolean", "list", "object", "any"); the front end's types are
//     checked against it.
// Everything here is a pure function of its arguments; no state.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/base/json.h"

namespace tendra::json {

enum class Rule { Always, OmitEmpty, OrNull };

template <typename T, typename M>
struct FieldDesc {
  using Record = T;
  using Member = M;
  const char* key;
  M T::*member;
  Rule rule = Rule::Always;
  bool plain = false;     // doubles only: the JSON library's own number form
  bool rowsNull = false;  // lists of lists only: an empty inner list as null

  constexpr FieldDesc OmitEmpty() const { return {key, member, Rule::OmitEmpty, plain, rowsNull}; }
  constexpr FieldDesc OrNull() const { return {key, member, Rule::OrNull, plain, rowsNull}; }
  constexpr FieldDesc Plain() const { return {key, member, rule, true, rowsNull}; }
  constexpr FieldDesc RowsOrNull() const { return {key, member, rule, plain, true}; }
};

template <typename T, typename M>
constexpr FieldDesc<T, M> Field(const char* key, M T::*member) {
  return {key, member};
}

// A record is described when JsonFields(const T*) is found for it.
template <typename T>
concept Described = requires(const T* p) {
  JsonFields(p);
  JsonRecordWhat(p);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename E>
struct IsOptional<std::optional<E>> : std::true_type {};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <typename T>
concept HasOwnToJson = requires(const T& v) {
  { ToJson(v) } -> std::convertible_to<Json>;
};

template <Described T>
Json Write(const T& v);

template <Described T>
Result<T> Decode(const Json& j, std::string what);

// ---- writing -----------------------------------------------------------------

template <typename M>
Json Encode(const M& v, bool plain, bool rowsNull = false) {
  if constexpr (std::is_same_v<M, Json>) {
    return v;
  } else if constexpr (std::is_same_v<M, double>) {
    return plain ? Json(v) : Number(v);
  } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool> || std::is_integral_v<M>) {
    return Json(v);
  } else if constexpr (IsOptional<M>::value || IsSharedPtr<M>::value) {
    return v ? Encode(*v, plain) : Json(nullptr);
  } else if constexpr (IsVector<M>::value) {
    Json a = Json::array();
    for (const auto& x : v) {
      if constexpr (IsVector<typename M::value_type>::value) {
        if (rowsNull && x.empty()) {
          a.push_back(nullptr);
          continue;
        }
      }
      a.push_back(Encode(x, plain));
    }
    return a;
  } else if constexpr (IsStringMap<M>::value) {
    Json o = Json::object();
    for (const auto& [k, x] : v) {
      if constexpr (IsVector<typename M::mapped_type>::value) {
        if (rowsNull && x.empty()) {
          o[k] = nullptr;
          continue;
        }
      }
      o[k] = Encode(x, plain);
    }
    return o;
  } else if constexpr (Described<M>) {
    return Write(v);
  } else {
    static_assert(HasOwnToJson<M>, "a member type json_fields cannot write");
    return ToJson(v);
  }
}

template <typename M>
bool IsEmpty(const M& v) {
  if constexpr (std::is_same_v<M, Json>) {
    return v.is_null() || ((v.is_array() || v.is_object()) && v.empty());
  } else if constexpr (std::is_same_v<M, std::string> || IsVector<M>::value || IsStringMap<M>::value) {
    return v.empty();
  } else if constexpr (IsSharedPtr<M>::value) {
    return v == nullptr;
  } else if constexpr (std::is_arithmetic_v<M>) {
    return v == M{};
  } else if constexpr (IsOptional<M>::value) {
    if constexpr (IsVector<typename M::value_type>::value) return !v || v->empty();
    return !v.has_value();
  } else {
    return false;
  }
}

template <Described T>
Json Write(const T& v) {
  Json j = Json::object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& m = v.*(fd.member);
          if (fd.rule == Rule::Always) {
            j[fd.key] = Encode(m, fd.plain, fd.rowsNull);
          } else if (!IsEmpty(m)) {
            j[fd.key] = Encode(m, fd.plain, fd.rowsNull);
          } else if (fd.rule == Rule::OrNull) {
            j[fd.key] = nullptr;
          }
        };
        (one(f), ...);
      },
      JsonFields(static_cast<const T*>(nullptr)));
  return j;
}

// A described record's writer under the name every other record's has; a
// room brings it in with `using json::ToJson;`.
template <Described T>
Json ToJson(const T& v) {
  return Write(v);
}

// A list of described records: [] when empty.
template <Described T>
Json ToJson(const std::vector<T>& v) {
  return Encode(v, false);
}

// ---- reading -----------------------------------------------------------------

// Reads one value of type M from a present, non-null member m.
template <Described T>
void ReadFields(ObjectReader& r, T& out);

template <typename M>
bool DecodeValue(ObjectReader& r, const char* key, const Json& m, M& out) {
  if constexpr (std::is_same_v<M, Json>) {
    out = m;
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!m.is_string()) return r.Bad(key, "a string"), false;
    out = m.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!m.is_boolean()) return r.Bad(key, "a boolean"), false;
    out = m.get<bool>();
  } else if constexpr (std::is_same_v<M, double>) {
    if (!m.is_number()) return r.Bad(key, "a number"), false;
    out = m.get<double>();
  } else if constexpr (std::is_integral_v<M>) {
    if (!IntegerValue(m, out)) return r.Bad(key, "an integer"), false;
  } else if constexpr (IsOptional<M>::value) {
    typename M::value_type inner{};
    if (!DecodeValue(r, key, m, inner)) return false;
    out = std::move(inner);
  } else if constexpr (IsSharedPtr<M>::value) {
    auto inner = std::make_shared<typename M::element_type>();
    if (!DecodeValue(r, key, m, *inner)) return false;
    out = std::move(inner);
  } else if constexpr (IsStringMap<M>::value) {
    if (!m.is_object()) return r.Bad(key, "an object"), false;
    M map;
    for (const auto& [k, e] : m.items()) {
      typename M::mapped_type x{};
      if (!e.is_null() && !DecodeValue(r, key, e, x)) return false;
      map[k] = std::move(x);
    }
    out = std::move(map);
  } else if constexpr (IsVector<M>::value) {
    using E = typename M::value_type;
    if (!m.is_array()) return r.Bad(key, "a list"), false;
    M list;
    list.reserve(m.size());
    for (const auto& e : m) {
      E x{};
      // Null elements read as empty strings / 0, as ObjectReader's lists do.
      if (!e.is_null() || Described<E>) {
        if constexpr (std::is_same_v<E, std::string>) {
          if (!e.is_string()) return r.Bad(key, "a list of strings"), false;
          x = e.get<std::string>();
        } else if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
          if (!IntegerValue(e, x)) return r.Bad(key, "a list of integers"), false;
        } else if constexpr (Described<E>) {
          auto d = Decode<E>(e, JsonRecordWhat(static_cast<const E*>(nullptr)));
          if (!d) return r.Fault(d.error()), false;
          x = std::move(*d);
        } else {
          if (!DecodeValue(r, key, e, x)) return false;
        }
      }
      list.push_back(std::move(x));
    }
    out = std::move(list);
  } else {
    static_assert(Described<M>, "a member type json_fields cannot read");
    ObjectReader inner(m, JsonRecordWhat(static_cast<const M*>(nullptr)));
    M value{};
    ReadFields(inner, value);
    if (!inner.ok()) return r.Adopt(inner), false;
    out = std::move(value);
  }
  return true;
}

// Reads every described member of out from r's object, in the described order;
// members missing or null keep their value.
template <Described T>
void ReadFields(ObjectReader& r, T& out) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (const Json* m = r.Member(fd.key)) DecodeValue(r, fd.key, *m, out.*(fd.member));
        };
        (one(f), ...);
      },
      JsonFields(static_cast<const T*>(nullptr)));
}

template <Described T>
Result<T> Decode(const Json& j, std::string what) {
  ObjectReader r(j, std::move(what));
  T out{};
  ReadFields(r, out);
  return r.Finish(std::move(out));
}

template <Described T>
Result<T> Decode(const Json& j) {
  return Decode<T>(j, JsonRecordWhat(static_cast<const T*>(nullptr)));
}

// ---- reading straight from the text --------------------------------------------
// The same records read without a tree in between (json::DecodeText). Values
// are read as Decode reads them from ParseJson's tree. Whatever the direct
// read cannot be sure to read the same way (bad text, a wrong type, a member
// given twice, a doubtful number, deep nesting) makes it give up, and the
// caller decodes through the tree, which then decides, errors included.

template <typename M>
bool ScanValue(TextReader& in, M& out);

// Reads the members of the object at the cursor into out; unknown members are
// read past, null ones keep their value.
template <Described T>
bool ScanFields(TextReader& in, T& out) {
  if (!in.BeginObject()) return false;
  constexpr size_t kCount = std::tuple_size_v<decltype(JsonFields(static_cast<const T*>(nullptr)))>;
  static_assert(kCount <= 64, "a record with more fields than the direct reader tracks");
  uint64_t seen = 0;
  bool first = true;
  std::string_view key;
  for (;;) {
    const int m = in.Member(key, first);
    if (m <= 0) return m == 0;
    bool known = false;
    bool good = true;
    std::apply(
        [&](const auto&... f) {
          size_t index = 0;
          auto one = [&](const auto& fd) {
            const size_t at = index++;
            if (known || key != fd.key) return;
            known = true;
            const uint64_t bit = uint64_t{1} << at;
            if ((seen & bit) != 0) {
              good = false;
              return;
            }
            seen |= bit;
            if (!in.Null()) good = ScanValue(in, out.*(fd.member));
          };
          (one(f), ...);
        },
        JsonFields(static_cast<const T*>(nullptr)));
    if (!known) good = in.Skip();
    if (!good) return false;
  }
}

// Reads one present, non-null value of type M.
template <typename M>
bool ScanValue(TextReader& in, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    return in.String(out);
  } else if constexpr (std::is_same_v<M, bool>) {
    return in.Bool(out);
  } else if constexpr (std::is_same_v<M, double>) {
    Json n;
    if (!in.Number(n)) return false;
    out = n.get<double>();
    return true;
  } else if constexpr (std::is_integral_v<M>) {
    Json n;
    return in.Number(n) && IntegerValue(n, out);
  } else if constexpr (IsOptional<M>::value) {
    typename M::value_type inner{};
    if (!ScanValue(in, inner)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (IsSharedPtr<M>::value) {
    auto inner = std::make_shared<typename M::element_type>();
    if (!ScanValue(in, *inner)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (IsStringMap<M>::value) {
    if (!in.BeginObject()) return false;
    M map;
    bool first = true;
    std::string_view key;
    for (;;) {
      const int m = in.Member(key, first);
      if (m < 0) return false;
      if (m == 0) break;
      auto [it, fresh] = map.try_emplace(std::string(key));
      if (!fresh) return false;
      if (!in.Null() && !ScanValue(in, it->second)) return false;
    }
    out = std::move(map);
    return true;
  } else if constexpr (IsVector<M>::value) {
    if (!in.BeginArray()) return false;
    M list;
    bool first = true;
    for (;;) {
      const int e = in.Element(first);
      if (e < 0) return false;
      if (e == 0) break;
      // A null element reads as the element type's default, as in Decode.
      auto& x = list.emplace_back();
      if (!in.Null() && !ScanValue(in, x)) return false;
    }
    out = std::move(list);
    return true;
  } else {
    static_assert(Described<M>, "a member type the direct reader cannot read");
    M value{};
    if (!ScanFields(in, value)) return false;
    out = std::move(value);
    return true;
  }
}

// The record whose object is the whole text, read straight from it; nullopt
// when the direct read gave up (see above): decode through ParseJson then,
// with a nesting limit no smaller than maxDepth.
template <Described T>
std::optional<T> DecodeText(std::string_view text, int maxDepth = TextReader::kMaxDepth) {
  TextReader in(text, maxDepth);
  T out{};
  if (in.Next() != TextReader::Kind::Object || !ScanFields(in, out) || !in.AtEnd()) return std::nullopt;
  return out;
}

// ---- the described keys --------------------------------------------------------

template <typename M>
const char* KindOf() {
  if constexpr (std::is_same_v<M, Json>) return "any";
  else if constexpr (std::is_same_v<M, std::string>) return "string";
  else if constexpr (std::is_same_v<M, bool>) return "boolean";
  else if constexpr (std::is_arithmetic_v<M>) return "number";
  else if constexpr (IsOptional<M>::value) return KindOf<typename M::value_type>();
  else if constexpr (IsSharedPtr<M>::value) return KindOf<typename M::element_type>();
  else if constexpr (IsVector<M>::value) return "list";
  else return "object";
}

struct KeyKind {
  std::string key;
  std::string kind;
};

// The record's keys in their written order, each with its JSON kind.
template <Described T>
std::vector<KeyKind> Kinds() {
  std::vector<KeyKind> out;
  std::apply(
      [&](const auto&... f) {
        (out.push_back({f.key, KindOf<typename std::decay_t<decltype(f)>::Member>()}), ...);
      },
      JsonFields(static_cast<const T*>(nullptr)));
  return out;
}

}  // namespace tendra::json

// Describes Type's JSON fields (see the contract above). Inside the field list,
// R names Type. what names the record in decode errors.
#define TENDRA_JSON_RECORD(Type, what, ...)                                        \
  [[maybe_unused]] constexpr auto JsonFields(const Type*) {                        \
    using R = Type;                                                                \
    return std::tuple{__VA_ARGS__};                                                \
  }                                                                                \
  [[maybe_unused]] inline const char* JsonRecordWhat(const Type*) { return what; }
