// The TOC line tests skip work on lines their pre-checks rule out; each pre-check
// must never change an answer, so these compare them with the plain forms (kept
// here as written before the pre-checks) on random lines, invalid UTF-8 included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

const regex::Regex& PlainTrailingPage() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?:\.{2,}|…{1,}|·{2,}|\s)\d{1,4}\s*$)");
  return re;
}

bool PlainCatalogTitleLine(std::string_view text) {
  static const regex::Regex re = regex::Regex::MustCompile(R"(^(目录|contents|table of contents)$)");
  std::string lower = unicode::ToLower(text::TrimSpace(text));
  std::string squeezed;
  utf8::ForEachRune(lower, [&](char32_t r, size_t, size_t) {
    if (r != U' ' && r != U'\u3000') utf8::AppendRune(squeezed, r);
  });
  return !squeezed.empty() && re.Matches(squeezed);
}

std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, size_t maxPieces) {
  std::uniform_int_distribution<size_t> count(0, maxPieces);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

TEST(TOCLineFastPaths, TrailingPageNumberMatchesPlainForm) {
  const std::vector<std::string> pieces{"1", "23", "\u0663", ".", "…", "·", " ", "\t", "\n", "\r", "\f", "\v",
                                        "\u3000", "中", "a", "\xFF", "\xE2\x80"};
  std::mt19937 rng(7);
  for (int i = 0; i < 40000; ++i) {
    const std::string s = RandomText(rng, pieces, 10);
    ASSERT_EQ(hasTrailingPageNumber(s), PlainTrailingPage().Matches(s)) << s;
    ASSERT_EQ(stripTrailingPageNumber(s), PlainTrailingPage().ReplaceAllLiteral(s, "")) << s;
  }
}

TEST(TOCLineFastPaths, CatalogTitleLineMatchesPlainForm) {
  const std::vector<std::string> pieces{"目录", "CONTENTS", "Contents", "table", "TABLE", "of", " ", "\u3000", "\t",
                                        "\u0130", "\u212A", "\xFF", "\xE7", "a", "中"};
  std::mt19937 rng(11);
  for (int i = 0; i < 30000; ++i) {
    const std::string s = RandomText(rng, pieces, 20);
    ASSERT_EQ(isCatalogTitleLine(s), PlainCatalogTitleLine(s)) << s;
  }
}

// The title bound counts runes before lower-casing, which holds because simple
// lower-casing maps no rune but the two spaces themselves to either space.
TEST(TOCLineFastPaths, LowerCasingMakesNoNewSpaces) {
  for (char32_t r = 0; r <= utf8::kMaxRune; ++r) {
    if (!utf8::ValidRune(r)) continue;
    const char32_t lower = unicode::ToLower(r);
    if (lower == U' ' || lower == U'\u3000') {
      ASSERT_EQ(lower, r) << static_cast<uint32_t>(r);
    }
  }
}

}  // namespace
}  // namespace tendra::normalize
