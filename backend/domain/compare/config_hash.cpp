// The normalisation-configuration hash. The bytes it is taken over are fixed:
// stored hashes of earlier jobs are compared with fresh ones, so the member
// order, the number form and the string escapes must never drift with the JSON
// library's defaults. That is why the form is written here by hand.
#include <charconv>
#include <cmath>
#include <system_error>

#include "backend/base/hash.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/normalize/version_key.h"

namespace tendra::compare {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    const char32_t r = d.valid ? d.rune : utf8::kRuneError;
    i += d.width;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (r < 0x20 || r == '<' || r == '>' || r == '&' || r == 0x2028 || r == 0x2029) {
      out += "\\u";
      out.push_back(kHex[(r >> 12) & 0xF]);
      out.push_back(kHex[(r >> 8) & 0xF]);
      out.push_back(kHex[(r >> 4) & 0xF]);
      out.push_back(kHex[r & 0xF]);
      continue;
    }
    utf8::AppendRune(out, r);
  }
  out.push_back('"');
}

// Fixed notation between 1e-6 and 1e21, else exponent notation with at least
// one exponent digit ("1e-7", "1e+21"); both the shortest digits that read back.
bool AppendFloat(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const double a = std::fabs(v);
  const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
  if (res.ec != std::errc()) return false;
  std::string s(buf, res.ptr);
  if (exp) {
    // "e-07" becomes "e-7", as the fixed form requires.
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  out += s;
  return true;
}

bool Append(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: out += "null"; return true;
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; return true;
    case Json::value_t::number_integer: out += std::to_string(j.get<int64_t>()); return true;
    case Json::value_t::number_unsigned: out += std::to_string(j.get<uint64_t>()); return true;
    case Json::value_t::number_float: return AppendFloat(out, j.get<double>());
    case Json::value_t::string: AppendString(out, j.get_ref<const std::string&>()); return true;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : j) {
        if (!first) out.push_back(',');
        first = false;
        if (!Append(out, e)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : j.items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, k);
        out.push_back(':');
        if (!Append(out, v)) return false;
      }
      out.push_back('}');
      return true;
    }
    default: return false;
  }
}

}  // namespace

std::string canonicalJSON(const Json& j) {
  std::string out;
  if (!Append(out, j)) return "";
  return out;
}

std::string normConfigWireJSON(const Config& c) {
  Json w = Json::object();
  w["sv"] = std::string(kSegmentsAlgoVersion);
  w["n"] = normalize::VersionKey(c.NormalizeOptions);
  w["t"] = c.TenderDocID;
  if (c.ExclusionIndexByDoc.empty()) {
    w["x"] = nullptr;
  } else {
    // std::map iterates in byte order of the keys: the sorted member order.
    Json x = Json::object();
    for (const auto& [doc, indexes] : c.ExclusionIndexByDoc) {
      Json list = Json::array();
      for (int i : indexes) list.push_back(i);
      x[doc] = std::move(list);
    }
    w["x"] = std::move(x);
  }
  w["c"] = c.ConfigRefCount;
  w["s"] = c.ScreeningMode;
  w["a"] = c.AnalysisMode;
  w["ng"] = c.NgramThreshold;
  w["sm"] = c.SegmentMatchThreshold;
  w["mo"] = c.MinOverlapRunes;
  w["mm"] = c.MinMergedSpanRunes;
  if (c.EnableCompareOffsetMap) w["ecom"] = true;
  if (!c.EnableExactRunsPass) w["xeer"] = true;
  if (!c.EnableTableRowMatch) w["xtrow"] = true;
  return canonicalJSON(w);
}

std::string ComputeNormConfigHash(const Config& c) {
  const std::string wire = normConfigWireJSON(c);
  if (wire.empty()) return "";
  return hash::Sha256Hex(wire).substr(0, 32);
}

}  // namespace tendra::compare
