// Regular expressions in RE2 syntax (leftmost-first, \d ASCII digits, (?i) ignores
// case), compiled once and then shared read-only by any number of threads.
// Offsets are byte offsets into the searched text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"

namespace re2 {
class RE2;
}

namespace tendra::regex {

// One match: [begin, end) in bytes for the whole match and for each group
// (a group that did not take part is {-1, -1}).
struct Match {
  std::vector<std::pair<int, int>> groups;  // groups[0] is the whole match
  int Begin() const { return groups[0].first; }
  int End() const { return groups[0].second; }
  // Text of group i, or "" when it did not take part.
  std::string_view Group(std::string_view text, size_t i) const;
};

class Regex {
 public:
  // An error when the pattern does not compile.
  static Result<Regex> Compile(std::string_view pattern);
  // For patterns fixed in the source: a pattern that does not compile aborts
  // at start-up, where a test sees it at once.
  static Regex MustCompile(std::string_view pattern);
  // Byte mode for text that is not UTF-8 (raw file bytes): pattern and text are
  // read as Latin-1, so every byte is one character and any byte can be matched.
  static Result<Regex> CompileLatin1(std::string_view pattern);
  static Regex MustCompileLatin1(std::string_view pattern);

  Regex(const Regex&) = default;
  Regex& operator=(const Regex&) = default;
  Regex(Regex&&) noexcept = default;
  Regex& operator=(Regex&&) noexcept = default;
  ~Regex();

  const std::string& Pattern() const { return pattern_; }
  int NumGroups() const;

  // Whether the pattern matches anywhere in text.
  bool Matches(std::string_view text) const;
  // Whether the whole text matches.
  bool FullMatch(std::string_view text) const;
  // The leftmost match, or an empty optional-like Match (groups empty) when none.
  bool Find(std::string_view text, Match* out = nullptr, size_t startByte = 0) const;
  // Every non-overlapping match, at most limit (negative: all), as Go's FindAll.
  std::vector<Match> FindAll(std::string_view text, int limit = -1) const;
  // The text of the leftmost match's groups; empty when no match.
  std::vector<std::string> FindSubmatch(std::string_view text) const;

  // Replaces every match. In template, $1..$9 and ${name}-less $N stand for group N,
  // $0 for the whole match and $$ for a dollar sign (as Go's ReplaceAllString).
  std::string ReplaceAll(std::string_view text, std::string_view tmpl) const;
  // Replaces every match with repl as it stands.
  std::string ReplaceAllLiteral(std::string_view text, std::string_view repl) const;
  // Splits around matches, as Go's Split with n = -1.
  std::vector<std::string_view> Split(std::string_view text) const;

 private:
  Regex() = default;
  static Result<Regex> CompileWith(std::string_view pattern, bool latin1);
  std::string pattern_;
  std::shared_ptr<const re2::RE2> re_;
  bool latin1_ = false;
};

// Quotes every metacharacter of s.
std::string QuoteMeta(std::string_view s);

}  // namespace tendra::regex
