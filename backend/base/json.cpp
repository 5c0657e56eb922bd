/*
 * Reads JSON in two ways and writes the stored number and list forms. ParseJson builds a tree,
 * from which ObjectReader copies typed members while keeping the first error. TextReader instead
 * moves one cursor, p_, over the text, with depth_ counting open brackets. Its callers open a
 * container, then alternate Member or Element with reading one value until the step returns 0.
 * After a failure the cursor may stand inside a value, so the reader can't be resumed.
 */
#include "backend/base/json.h"

#include <charconv>
#include <cmath>

#include "backend/base/utf8.h"

namespace tendra {

namespace {
// Depth of [ and { nesting outside strings; stops early once past limit.
bool NestingWithin(std::string_view text, int limit) {
  // Surplus closing brackets can take this below zero, but the parser refuses such text anyway.
  // With limit 1, "[[1]]" fails at the second bracket.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Steps over the escaped character too, so that \" doesn't end the string.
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
  // Checked before parsing, so text nested too deep is refused before a tree is built; exactly
  // maxDepth levels still pass.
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
  // Fractions, values from 2^53 up in size, infinities and NaN stay floats; the checks above also
  // keep the cast to int64_t in range.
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

// Holds j by reference, so j must outlive the reader. The message uses what_ because the parameter
// has been moved from.
ObjectReader::ObjectReader(const Json& j, std::string what) : j_(j), what_(std::move(what)) {
  if (!j_.is_object() && !j_.is_null()) err_ = what_ + ": not an object";
}

const Json* ObjectReader::Member(const char* key) const {
  // After the first error each lookup yields nullptr, so later reads leave their targets alone.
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
  // The first error wins: key "tags" in record "rec" wanted as "a list" gives "rec.tags: not a
  // list".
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
      // The elements before the bad one are already in out, so the list counts only while ok()
      // holds.
      return Bad(key, "a list of strings");
    }
  }
}

}  // namespace tendra::json

namespace tendra::json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// True means a byte remains at p_, which lets callers index s_[p_] without a check of their own.
bool TextReader::SkipSpace() {
  while (p_ < s_.size() && IsSpace(s_[p_])) ++p_;
  return p_ < s_.size();
}

// Moves past whitespace but not into the value, so calling it again gives the same kind. The rest
// of the value is unchecked: "txt" reports True, and Literal then refuses it.
TextReader::Kind TextReader::Next() {
  if (!SkipSpace()) return Kind::End;
  const char c = s_[p_];
  if (c == '{') return Kind::Object;
  if (c == '[') return Kind::Array;
  if (c == '"') return Kind::String;
  if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
  if (c == 't') return Kind::True;
  if (c == 'f') return Kind::False;
  if (c == 'n') return Kind::Null;
  return Kind::Bad;
}

bool TextReader::Literal(std::string_view word) {
  if (s_.substr(p_, word.size()) != word) return false;
  p_ += word.size();
  return true;
}

// Works as a probe: when the next value isn't null, the cursor still stands at that value and
// another read can follow.
bool TextReader::Null() { return Next() == Kind::Null && Literal("null"); }

bool TextReader::Bool(bool& out) {
  switch (Next()) {
    case Kind::True:
      out = true;
      return Literal("true");
    case Kind::False:
      out = false;
      return Literal("false");
    default:
      return false;
  }
}

bool TextReader::Escape(std::string& out) {
  // At the backslash.
  if (p_ + 1 >= s_.size()) return false;
  const char c = s_[p_ + 1];
  p_ += 2;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  const auto hex4 = [&](uint32_t& v) {
    if (p_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = HexValue(s_[p_ + static_cast<size_t>(k)]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  };
  uint32_t cp = 0;
  if (!hex4(cp)) return false;
  // A low surrogate can't come first; a high one must be followed at once by an escaped low one.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low = 0;
    if (p_ + 2 > s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u') return false;
    p_ += 2;
    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    // Joins the pair's two 10-bit halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  utf8::AppendRune(out, static_cast<char32_t>(cp));
  return true;
}

bool TextReader::ReadString(std::string& buf, std::string_view& view) {
  if (Next() != Kind::String) return false;
  const size_t start = ++p_;
  // Start of the plain bytes not yet copied to buf. For ab\ncd, the backslash copies "ab", Escape
  // adds the newline and run moves to "c"; the closing quote copies "cd". Without escapes buf is
  // left untouched.
  size_t run = start;
  bool escaped = false;
  while (p_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[p_]);
    if (c == '"') {
      if (escaped) {
        buf.append(s_.data() + run, p_ - run);
        view = buf;
      } else {
        view = s_.substr(start, p_ - start);
      }
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!escaped) buf.clear();
      escaped = true;
      buf.append(s_.data() + run, p_ - run);
      if (!Escape(buf)) return false;
      run = p_;
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      ++p_;
    } else {
      // The byte ranges ParseJson accepts inside strings: no overlong forms,
      // no surrogates, nothing past U+10FFFF.
      const utf8::Decoded d = utf8::DecodeAt(s_, p_);
      if (!d.valid) return false;
      p_ += d.width;
    }
  }
  return false;
}

bool TextReader::String(std::string& out) {
  std::string_view v;
  if (!ReadString(out, v)) return false;
  // out also serves as the buffer, so a string with escapes is already in place; otherwise the
  // view points into the text and is copied.
  if (v.data() != out.data()) out.assign(v);
  return true;
}

bool TextReader::Number(Json& out) {
  if (Next() != Kind::Number) return false;
  const size_t start = p_;
  const auto digit = [&] { return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9'; };
  const bool negative = s_[p_] == '-';
  if (negative) ++p_;
  if (!digit()) return false;
  // A leading zero stands alone: "01" reads as 0 and leaves the cursor at "1", where the next
  // Advance or AtEnd fails.
  if (s_[p_] == '0') ++p_;
  else
    while (digit()) ++p_;
  bool whole = true;
  if (p_ < s_.size() && s_[p_] == '.') {
    whole = false;
    ++p_;
    if (!digit()) return false;
    while (digit()) ++p_;
  }
  if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
    whole = false;
    ++p_;
    if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
    if (!digit()) return false;
    while (digit()) ++p_;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + p_;
  // Integers first, as ParseJson does; one out of range is read as a float.
  if (whole && !negative) {
    uint64_t u = 0;
    const auto r = std::from_chars(first, last, u);
    if (r.ec == std::errc() && r.ptr == last) {
      out = u;
      return true;
    }
  } else if (whole) {
    int64_t i = 0;
    const auto r = std::from_chars(first, last, i);
    if (r.ec == std::errc() && r.ptr == last) {
      out = i;
      return true;
    }
  }
  // A float out of range (which ParseJson refuses, or rounds to zero) is left
  // to ParseJson.
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return false;
  out = d;
  return true;
}

bool TextReader::Open(Kind kind) {
  // The level is counted only when the bracket matches; Advance gives it back at the closing
  // bracket.
  if (Next() != kind || ++depth_ > maxDepth_) return false;
  ++p_;
  return true;
}

bool TextReader::BeginObject() { return Open(Kind::Object); }
bool TextReader::BeginArray() { return Open(Kind::Array); }

// The caller sets first to true before the first step; it excuses that entry from needing a comma.
// A trailing comma, as in "[1,]", returns 1 here, and reading the value then fails at the bracket.
int TextReader::Advance(char close, bool& first) {
  if (!SkipSpace()) return -1;
  if (s_[p_] == close) {
    ++p_;
    --depth_;
    return 0;
  }
  if (!first) {
    if (s_[p_] != ',') return -1;
    ++p_;
  }
  first = false;
  return 1;
}

int TextReader::Member(std::string_view& key, bool& first) {
  const int step = Advance('}', first);
  if (step <= 0) return step;
  // A key with escapes lives in keyBuf_, which a nested object's keys may overwrite, so use the
  // key before reading its value.
  if (!ReadString(keyBuf_, key) || !SkipSpace() || s_[p_] != ':') return -1;
  ++p_;
  return 1;
}

int TextReader::Element(bool& first) { return Advance(']', first); }

// Parses what it passes over, so bad text inside an ignored value still fails. Recursion goes no
// deeper than maxDepth_, because Open refuses further levels.
bool TextReader::Skip() {
  switch (Next()) {
    case Kind::Object: {
      if (!BeginObject()) return false;
      bool first = true;
      std::string_view key;
      for (;;) {
        const int m = Member(key, first);
        if (m <= 0) return m == 0;
        if (!Skip()) return false;
      }
    }
    case Kind::Array: {
      if (!BeginArray()) return false;
      bool first = true;
      for (;;) {
        const int e = Element(first);
        if (e <= 0) return e == 0;
        if (!Skip()) return false;
      }
    }
    case Kind::String: {
      std::string_view v;
      // Uses scratch_ rather than keyBuf_, so skipping a string value leaves the current key
      // intact.
      return ReadString(scratch_, v);
    }
    case Kind::Number: {
      Json n;
      return Number(n);
    }
    case Kind::True: return Literal("true");
    case Kind::False: return Literal("false");
    case Kind::Null: return Literal("null");
    default: return false;
  }
}

bool TextReader::AtEnd() { return !SkipSpace(); }

}  // namespace tendra::json
