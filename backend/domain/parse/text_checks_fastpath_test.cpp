// The line tests skip work on texts their pre-checks rule out. Each pre-check must
// never change an answer, so the tests compare them with the plain forms (kept
// here as written before the pre-checks) on random texts built from the runes and
// bytes the checks look at, invalid UTF-8 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {
namespace {

// ---- the plain forms ----------------------------------------------------------------

bool PlainCatalogTitle(std::string_view textIn) {
  // Only U+0020 is removed inside the title, so a tab or U+3000 between its characters survives
  // and makes the comparison fail. "TABLE OF  CONTENTS" becomes "TABLEOFCONTENTS", then
  // "tableofcontents", and matches.
  std::string t = text::ReplaceAll(text::TrimSpace(textIn), " ", "");
  t = unicode::ToLower(t);
  return t == "目录" || t == "目次" || t == "contents" || t == "tableofcontents";
}

bool PlainIsLeader(char32_t r) { return r == U'.' || r == U'\u00B7' || r == U'\u2026' || r == U'\uFF0E'; }

bool PlainLeaderRun(std::string_view t) {
  // "……" is the only fixed leader with fewer than three runes, so it alone needs this search; the
  // longer ones would also reach a run of three below.
  for (std::string_view fixed : {"........", "\u2026\u2026", "\u00B7\u00B7\u00B7", "\uFF0E\uFF0E\uFF0E\uFF0E"})
    if (t.find(fixed) != std::string_view::npos) return true;
  int run = 0;
  char32_t prev = 0;
  for (char32_t r : utf8::ToRunes(t)) {
    if (PlainIsLeader(r)) {
      // A run goes on with the same rune, or with a different leader directly after "…". So "…..."
      // counts 1, 2, 3 and passes, while "..…" counts 1, 2 and falls back to 1.
      run = (run == 0 || r == prev || prev == U'\u2026') ? run + 1 : 1;
      prev = r;
      if (run >= 3) return true;
    } else {
      run = 0;
      prev = 0;
    }
  }
  return false;
}

bool PlainAllDigits(std::u32string_view r) {
  // all_of holds for an empty range, so the explicit test is what keeps an empty piece from
  // counting as digits.
  return !r.empty() && std::all_of(r.begin(), r.end(), [](char32_t c) { return unicode::IsDecimalDigit(c); });
}

bool PlainFooter(std::string_view textIn) {
  std::u32string r = utf8::ToRunes(text::TrimSpace(textIn));
  if (r.empty()) return true;
  // Dropping inner blanks turns "1 2 3" into "123" and "第 3 页" into "第3页" before the forms are
  // tested. It must come before the views below are taken, because they point into r.
  std::erase_if(r, [](char32_t c) { return c == U' ' || c == U'\u3000'; });
  // A line that the erase left empty also passes here, as all_of holds for no runes. "1234"
  // passes, "12345" does not.
  if (std::all_of(r.begin(), r.end(), [](char32_t c) { return unicode::IsDecimalDigit(c); }) && r.size() < 5) {
    return true;
  }
  std::vector<std::u32string_view> pieces;
  std::u32string_view rv(r);
  size_t start = 0;
  // The extra step at i == rv.size() closes the last piece. Empty pieces are dropped, so "/3//10/"
  // still gives "3" and "10", while "3/10/2" gives three pieces and fails.
  for (size_t i = 0; i <= rv.size(); ++i) {
    if (i == rv.size() || rv[i] == U'/' || rv[i] == U'\uFF0F') {
      if (i > start) pieces.push_back(rv.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() == 2 && PlainAllDigits(pieces[0]) && pieces[0].size() < 5 && PlainAllDigits(pieces[1]) &&
      pieces[1].size() < 5) {
    return true;
  }
  // After the leading "第" and a "页" anywhere, each rune must be a digit or in the allowed set.
  // "第3页共10页" passes; "第3页总则" fails at "总".
  if (!r.empty() && r.front() == U'第' && rv.find(U'页') != std::u32string_view::npos) {
    static constexpr std::u32string_view kAllowed = U"()-/共第页（）";
    return std::all_of(r.begin(), r.end(), [](char32_t c) {
      return unicode::IsDecimalDigit(c) || kAllowed.find(c) != std::u32string_view::npos;
    });
  }
  return false;
}

std::string PlainStripFieldJunk(std::string_view textIn) {
  using regex::Regex;
  // The label is captured so that "$1" can put it back: "[总则](_Toc12)" becomes "总则".
  static const Regex link = Regex::MustCompile(R"(\[([^\]]*)\]\((?:#_?)?_Toc\d+\))");
  static const Regex empty = Regex::MustCompile(R"(\[\]\((?:#_?)?_Toc\d+\))");
  // The code takes its letter switches and the blanks after them along, but not the page number:
  // "PAGEREF _Toc12 \h 5" leaves "5". A switch such as "\*" is no letter switch and stays.
  static const Regex pageRef = Regex::MustCompile(R"((?i)PAGEREF\s+_Toc\d+\s*(?:\\[a-z]+\s*)*)");
  static const Regex hyperlink = Regex::MustCompile(R"((?i)HYPERLINK\s+\\l\s+"?_Toc\d+"?)");
  // Unlike its neighbours this pattern minds case and wants at least four digits, so "_Toc12"
  // standing alone stays in the text.
  static const Regex bare = Regex::MustCompile(R"(_Toc\d{4,})");
  static const Regex switches = Regex::MustCompile(R"((?i)\\o\s+"[^"]*"\s*\\h\\z\\u)");
  if (textIn.empty()) return {};
  std::string s = link.ReplaceAll(textIn, "$1");
  // The bare name has to go after the link, PAGEREF and HYPERLINK patterns. Removed first, it
  // would leave "[x](#)" or "PAGEREF \h", which those patterns no longer match.
  for (const Regex* re : {&empty, &pageRef, &hyperlink, &bare, &switches}) s = re->ReplaceAllLiteral(s, "");
  std::vector<std::string> lines;
  // Blanks collapse within each line only, so line breaks survive and a blank line in the middle
  // stays as an empty one.
  for (std::string_view line : text::Split(s, "\n")) {
    std::vector<std::string> words;
    for (std::string_view w : text::Fields(line)) words.emplace_back(w);
    lines.push_back(text::Join(words, " "));
  }
  return std::string(text::TrimSpace(text::Join(lines, "\n")));
}

// ---- random texts ---------------------------------------------------------------------

std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, size_t maxPieces) {
  std::uniform_int_distribution<size_t> count(0, maxPieces);
  // pieces must not be empty, since size() - 1 would wrap around to a huge bound. The count above
  // may be zero, so the empty text is drawn too.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

template <typename Fast, typename Plain>
void ExpectSameOnRandomTexts(const char* what, Fast fast, Plain plain, const std::vector<std::string>& pieces,
                             size_t maxPieces, int rounds) {
  // The fixed seed makes each run with the same standard library draw the same texts, so a
  // mismatch can be reproduced.
  std::mt19937 rng(20261221);
  for (int i = 0; i < rounds; ++i) {
    const std::string s = RandomText(rng, pieces, maxPieces);
    // ASSERT_EQ leaves only this helper at the first mismatch; the calling test goes on with
    // whatever follows the call.
    ASSERT_EQ(fast(s), plain(s)) << what << " on \"" << s << "\"";
  }
}

TEST(LineTestFastPaths, CatalogTitleMatchesPlainForm) {
  // Runes whose simple lower case is ASCII (U+0130 -> i, U+212A -> k), padding
  // spaces that the test strips, and invalid bytes, around the length bound.
  const std::vector<std::string> pieces{"目录", "目次", "CONTENTS", "Contents", "TABLE", "of", "contents", " ",
                                        "   ", "\u0130", "\u212A", "\u3000", "\xE7", "\x9B\xAE", "\xFF", "a", "\t"};
  ExpectSameOnRandomTexts("IsPDFCatalogTitleText", IsPDFCatalogTitleText, PlainCatalogTitle, pieces, 24, 20000);
  // Long inner padding that random drawing seldom builds: the spaces are stripped, so a text far
  // longer than the title must still match. The U+0130 text keeps an extra letter in front and
  // must not.
  for (const std::string& s : {std::string("TABLE OF CONTENTS"), std::string(40, ' ') + "目" + std::string(40, ' ') + "录",
                               "table" + std::string(70, ' ') + "ofcontents", std::string("\u0130") + "tableofcontents"}) {
    EXPECT_EQ(IsPDFCatalogTitleText(s), PlainCatalogTitle(s)) << s;
  }
}

TEST(LineTestFastPaths, LeaderRunMatchesPlainForm) {
  // The lone bytes can meet in the joined text: "\xE2", "\x80" and "\xA6" in a row make a real
  // "…", and in other orders they are invalid UTF-8.
  const std::vector<std::string> pieces{".", "\u00B7", "\u2026", "\uFF0E", "a", "1", "中", " ", "\xE2", "\x80",
                                        "\xC2", "\xEF\xBC", "\xA6"};
  ExpectSameOnRandomTexts("hasContinuousLeaderRun", hasContinuousLeaderRun, PlainLeaderRun, pieces, 12, 40000);
}

TEST(LineTestFastPaths, FooterLineMatchesPlainForm) {
  // U+0663 is a decimal digit outside ASCII, and "\xE7\xAC" is "第" without its last byte.
  const std::vector<std::string> pieces{"1", "23", "\u0663", "/", "\uFF0F", "第", "页", "共", "(", ")", "（", "）",
                                        "-", " ", "\u3000", "\t", "a", "中", "\xFF", "\xE7\xAC"};
  ExpectSameOnRandomTexts("isFooterOrPureNumberLine", isFooterOrPureNumberLine, PlainFooter, pieces, 10, 40000);
}

TEST(LineTestFastPaths, FieldJunkStripMatchesPlainForm) {
  // Neighbouring pieces build whole codes, such as "PAGEREF " followed by "_Toc1234". The "_toc"
  // and "_TOC12" spellings matter because some patterns ignore case and the bare-name pattern does
  // not.
  const std::vector<std::string> pieces{"a", "中", " ", "  ", "\n", "\t", "\u3000", "\xE3\x80", "\xFF", "_Toc1234",
                                        "_toc", "_TOC12", "\\", "\\h\\z\\u", "\\o \"1-3\" ", "PAGEREF ", "HYPERLINK \\l ",
                                        "[x](#_Toc12)", "[](_Toc5)", "\"", "\u00A0"};
  ExpectSameOnRandomTexts("StripWordFieldJunk", StripWordFieldJunk, PlainStripFieldJunk, pieces, 10, 30000);
}

// Field junk is whatever stripping leaves with only residue runes; the pre-check
// skips the strip when nothing could be removed.
bool PlainIsFieldJunk(std::string_view text) {
  // This calls the real strip, not the plain one, so the comparison isolates the pre-check of
  // IsWordFieldJunk. A text stripped to nothing skips the loop and counts as junk.
  const std::string s = StripWordFieldJunk(text);
  for (char32_t r : utf8::ToRunes(s)) {
    if (!(r == U'{' || r == U'}' || r == U'\\' || r == U'"' || text::IsSpace(r))) return false;
  }
  return true;
}

TEST(LineTestFastPaths, FieldJunkTestMatchesPlainForm) {
  const std::vector<std::string> pieces{"a", "中", "√", "—", " ", "\n", "\t", "\u3000", "\xE3\x80", "\xFF",
                                        "_Toc1234", "_toc", "\\", "\\h\\z\\u", "\\o \"1-3\" ", "PAGEREF ",
                                        "HYPERLINK \\l ", "[x](#_Toc12)", "[](_Toc5)", "\"", "{", "}", "\u00A0"};
  // At most six pieces per text, so a fair share holds nothing but residue and both answers turn
  // up.
  ExpectSameOnRandomTexts("IsWordFieldJunk", IsWordFieldJunk, PlainIsFieldJunk, pieces, 6, 30000);
}

// The residue pre-check looks for "_toc" in ASCII only; the case-blind patterns
// must then match no other rune for these letters.
TEST(LineTestFastPaths, CaseBlindTocLettersAreAsciiOnly) {
  // Case folding can reach beyond ASCII: Unicode pairs "k" with U+212A and "s" with U+017F. The
  // sweep shows that t, o and c have no such partner in this regex engine.
  const regex::Regex re = regex::Regex::MustCompile("(?i)^[toc]$");
  for (char32_t r = 0; r <= utf8::kMaxRune; ++r) {
    // Surrogate values are no code points that UTF-8 can encode, so they are left out.
    if (!utf8::ValidRune(r)) continue;
    const bool ascii = r == U't' || r == U'o' || r == U'c' || r == U'T' || r == U'O' || r == U'C';
    // The cast prints the failing code point as a number; C++20 streams refuse a char32_t.
    ASSERT_EQ(re.FullMatch(utf8::FromRune(r)), ascii) << static_cast<uint32_t>(r);
  }
}

}  // namespace
}  // namespace tendra::parse
