/*
 * Wraps RE2 so that callers work with byte offsets and error values. Both compile modes end in
 * CompileWith, and the compiled program sits behind a shared pointer, so copying a Regex does not
 * compile again. Find and FindAll go through MatchAt, which turns RE2's pointers into offsets.
 * Replacing and splitting walk the ordered list from FindAll and take the text between matches, so
 * its rules for empty matches shape their results too.
 */
#include "backend/platform/regex/regex.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace tendra::regex {

// The offsets mean something only for the text that was searched, so pass that same text here. An
// index past the last group gives "" as well.
std::string_view Match::Group(std::string_view text, size_t i) const {
  if (i >= groups.size() || groups[i].first < 0) return {};
  return text.substr(static_cast<size_t>(groups[i].first),
                     static_cast<size_t>(groups[i].second - groups[i].first));
}

Regex::~Regex() = default;

Result<Regex> Regex::Compile(std::string_view pattern) { return CompileWith(pattern, false); }

Result<Regex> Regex::CompileLatin1(std::string_view pattern) { return CompileWith(pattern, true); }

Result<Regex> Regex::CompileWith(std::string_view pattern, bool latin1) {
  RE2::Options opts;
  // The error text goes back to the caller in the Result, so RE2 need not log it too.
  opts.set_log_errors(false);
  opts.set_encoding(latin1 ? RE2::Options::EncodingLatin1 : RE2::Options::EncodingUTF8);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) return Fail("compile pattern " + std::string(pattern) + ": " + re->error());
  Regex out;
  out.pattern_ = std::string(pattern);
  out.re_ = std::move(re);
  out.latin1_ = latin1;
  return out;
}

Regex Regex::MustCompile(std::string_view pattern) {
  auto r = Compile(pattern);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().what());
    std::abort();
  }
  return std::move(*r);
}

Regex Regex::MustCompileLatin1(std::string_view pattern) {
  auto r = CompileLatin1(pattern);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().what());
    std::abort();
  }
  return std::move(*r);
}

int Regex::NumGroups() const { return re_->NumberOfCapturingGroups(); }

bool Regex::Matches(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool Regex::FullMatch(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

namespace {
// The search starts at an offset inside the whole text, not in a cut-off tail, so \b and ^ still
// see what comes before start. On failure out is left untouched.
bool MatchAt(const re2::RE2& re, std::string_view text, size_t start, Match* out) {
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(static_cast<size_t>(n));
  re2::StringPiece input(text.data(), text.size());
  if (!re.Match(input, start, text.size(), RE2::UNANCHORED, sub.data(), n)) return false;
  if (out) {
    out->groups.assign(static_cast<size_t>(n), {-1, -1});
    for (int i = 0; i < n; ++i) {
      // A null pointer marks a group that took no part, which keeps its {-1, -1}; a length of 0
      // could also be a group that matched the empty string.
      if (sub[i].data() == nullptr) continue;
      int b = static_cast<int>(sub[i].data() - text.data());
      out->groups[i] = {b, b + static_cast<int>(sub[i].size())};
    }
  }
  return true;
}

// Byte width of the rune at pos (1 for an invalid byte), to step past empty matches.
size_t StepWidth(std::string_view text, size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the width: "中" starts with 0xE4, so 3. A stray continuation byte (0x80 to
  // 0xBF) counts as 1. The caller must keep pos below the text's size.
  size_t w = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (pos + w > text.size()) w = 1;
  for (size_t i = 1; i < w; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return w;
}
}  // namespace

bool Regex::Find(std::string_view text, Match* out, size_t startByte) const {
  // A start equal to the size is allowed, since an empty match can still be found at the end.
  if (startByte > text.size()) return false;
  return MatchAt(*re_, text, startByte, out);
}

std::vector<Match> Regex::FindAll(std::string_view text, int limit) const {
  std::vector<Match> out;
  size_t pos = 0;
  int prevEnd = -1;
  // Running up to and including the end lets an empty match there count: "x*" on "中文" matches at
  // 0, 3 and 6.
  while (pos <= text.size() && (limit < 0 || static_cast<int>(out.size()) < limit)) {
    Match m;
    if (!MatchAt(*re_, text, pos, &m)) break;
    bool accept = true;
    // An empty match must still move pos forward or the loop would never end. With "x*" on "xa",
    // [0,1) is kept, the empty match at 1 is dropped because it touches it, and the one at 2 is
    // kept.
    if (m.End() == m.Begin()) {
      // An empty match right after the previous match is skipped, as Go does.
      if (m.Begin() == prevEnd) accept = false;
      size_t step = latin1_ ? 1 : 0;
      pos = static_cast<size_t>(m.End()) < text.size()
                ? static_cast<size_t>(m.End()) + (step ? step : StepWidth(text, m.End()))
                : text.size() + 1;
    } else {
      pos = static_cast<size_t>(m.End());
    }
    if (accept) {
      prevEnd = m.End();
      out.push_back(std::move(m));
    }
  }
  return out;
}

// A group that took no part becomes "", so the index in the result stays equal to the group
// number.
std::vector<std::string> Regex::FindSubmatch(std::string_view text) const {
  Match m;
  if (!Find(text, &m)) return {};
  std::vector<std::string> out;
  out.reserve(m.groups.size());
  for (size_t i = 0; i < m.groups.size(); ++i) out.emplace_back(m.Group(text, i));
  return out;
}

namespace {
void Expand(std::string& out, std::string_view tmpl, std::string_view text, const Match& m) {
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c != '$' || i + 1 >= tmpl.size()) {
      out.push_back(c);
      continue;
    }
    char d = tmpl[i + 1];
    if (d == '$') {
      out.push_back('$');
      ++i;
    } else if (d >= '0' && d <= '9') {
      // One digit is read here, so "$12" means group 1 followed by a literal 2; "${12}" reaches
      // group 12.
      out.append(m.Group(text, static_cast<size_t>(d - '0')));
      ++i;
    } else if (d == '{') {
      size_t close = tmpl.find('}', i + 2);
      std::string_view num = close == std::string_view::npos ? std::string_view() : tmpl.substr(i + 2, close - i - 2);
      bool digits = !num.empty() && num.size() < 4;
      size_t idx = 0;
      for (char ch : num) {
        if (ch < '0' || ch > '9') digits = false;
        else idx = idx * 10 + static_cast<size_t>(ch - '0');
      }
      // Without a closing brace or with anything but one to three digits inside, just the "$" is
      // written; the next rounds copy the rest, so "${name}" comes out unchanged.
      if (!digits) {
        out.push_back(c);
        continue;
      }
      out.append(m.Group(text, idx));
      i = close;
    } else {
      out.push_back(c);
    }
  }
}
}  // namespace

std::string Regex::ReplaceAll(std::string_view text, std::string_view tmpl) const {
  std::string out;
  size_t last = 0;
  for (const Match& m : FindAll(text)) {
    // Copies the gap before the match: "a1b22" with "<$0>" grows as "a", "<1>", "b", "<22>".
    out.append(text.substr(last, static_cast<size_t>(m.Begin()) - last));
    Expand(out, tmpl, text, m);
    last = static_cast<size_t>(m.End());
  }
  out.append(text.substr(last));
  return out;
}

std::string Regex::ReplaceAllLiteral(std::string_view text, std::string_view repl) const {
  std::string out;
  size_t last = 0;
  for (const Match& m : FindAll(text)) {
    out.append(text.substr(last, static_cast<size_t>(m.Begin()) - last));
    out.append(repl);
    last = static_cast<size_t>(m.End());
  }
  out.append(text.substr(last));
  return out;
}

// The pieces are views into text, not copies, so the caller's buffer must outlive them.
std::vector<std::string_view> Regex::Split(std::string_view text) const {
  std::vector<std::string_view> out;
  if (text.empty()) {
    out.push_back(text);
    return out;
  }
  size_t beg = 0;
  for (const Match& m : FindAll(text)) {
    // Skips an empty match at the very start, which would otherwise add an empty first piece.
    if (m.End() == 0) continue;
    out.push_back(text.substr(beg, static_cast<size_t>(m.Begin()) - beg));
    beg = static_cast<size_t>(m.End());
  }
  out.push_back(text.substr(beg));
  return out;
}

std::string QuoteMeta(std::string_view s) { return RE2::QuoteMeta(re2::StringPiece(s.data(), s.size())); }

}  // namespace tendra::regex
