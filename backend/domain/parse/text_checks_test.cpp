/*
 * Pins the exact answers of the text checks, the strip functions and the HTML decoder with tables
 * of input and expected result. Yes-or-no checks share one table runner, while functions that
 * return text, and the footer geometry check, loop over a case type local to their test. Rows
 * often come in pairs on either side of a limit, so a changed bound or rune set shows up as one
 * failing row. The tests share no state and need no order.
 */
#include "backend/domain/parse/text_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/domain/parse/html_entities.h"

namespace tendra::parse {
namespace {

struct BoolCase {
  std::string text;
  bool want;
};

// Takes a plain function pointer, so a check must have exactly this signature. The name is passed
// along because a pointer cannot print it, and EXPECT_EQ lets the remaining rows run after a
// failure.
void ExpectAll(bool (*fn)(std::string_view), const std::vector<BoolCase>& cases, const char* name) {
  for (const auto& c : cases) EXPECT_EQ(fn(c.text), c.want) << name << "(\"" << c.text << "\")";
}

// The whole text has to be the title, so "目录一" fails. U+0020 may stand between the characters, but
// U+3000 may not.
TEST(TOCEvidence, CatalogTitle) {
  ExpectAll(IsPDFCatalogTitleText,
            {{"目录", true},
             {" 目 录 ", true},
             {"目次", true},
             {"Contents", true},
             {"TABLE OF  CONTENTS", true},
             {"目\u3000录", false},
             {"目录一", false},
             {"", false}},
            "IsPDFCatalogTitleText");
}

// Order matters in mixed runs: "…" followed by dots is a leader, dots followed by "…" are not. A
// blank breaks a run, so "·· ·" fails.
TEST(TOCEvidence, ContinuousLeaderRun) {
  ExpectAll(hasContinuousLeaderRun,
            {{"\u2026\u2026", true},
             {"总则\u20265", false},
             {".\u00B7.", false},
             {"\u2026...", true},
             {"总则...5", true},
             {"总则..5", false},
             {"总则\u00B7\u00B7\u00B7", true},
             {"\u00B7\u00B7 \u00B7", false},
             {"\uFF0E\uFF0E\uFF0E", true},
             {"..\u2026", false},
             {"", false}},
            "hasContinuousLeaderRun");
}

// The limits count the whole token: 1024 passes and 12345 fails instead of matching on its last
// four digits, and the seven letters of "IVXIVXI" are one too many. A lone "5" fails because no
// text stands before it.
TEST(TOCEvidence, TrailingPageToken) {
  ExpectAll(hasTrailingPageTokenEvidence,
            {{"总则 12", true},
             {"总则 1024", true},
             {"总则 12345", false},
             {"第3页", true},
             {"前言 xii", true},
             {"前言 \u2163", false},
             {"前言 \u2162", true},
             {"前言 IVXIVXI", false},
             {"总则 \uFF11\uFF12", true},
             {"5", false},
             {"  总则  ", false}},
            "hasTrailingPageTokenEvidence");
}

// A section number is no title: "1.2.3......5" holds only digits and dots, so no letter is left.
TEST(TOCEvidence, NonDigitTitleBody) {
  ExpectAll(hasNonDigitTitleBody,
            {{"1.2.3......5", false},
             {"总则......5", true},
             {"Scope ... 3", true},
             {"……12", false},
             {"", false},
             {"  12  ", false}},
            "hasNonDigitTitleBody");
}

// Each failing row lacks a part: "……12" has no title, "第一章 总则 12" no leader and "第一章 总则......" no
// page number. "目录" passes without any of the three, as a catalog title.
TEST(TOCEvidence, EvidenceTOCLine) {
  ExpectAll(IsEvidenceTOCLine,
            {{"第一章 总则\u2026\u202612", true},
             {"\u2026\u202612", false},
             {"12", false},
             {"目录", true},
             {"第一章 总则 12", false},
             {"第一章 总则......", false},
             {"  ", false}},
            "IsEvidenceTOCLine");
}

// Numbers must be decimal digits, so the Han numeral in "第三页" fails. The five digits in "12345/1"
// are too long even as one half of a fraction.
TEST(FooterLines, FooterOrPureNumber) {
  ExpectAll(isFooterOrPureNumberLine,
            {{"12", true},
             {"3/10", true},
             {"3\uFF0F10", true},
             {"第 3 页", true},
             {"第3页共10页", true},
             {"第（3）页", true},
             {"12345", false},
             {"第三页", false},
             {"Page 3", false},
             {"   ", true},
             {"\u3000", true},
             {"1 2 3", true},
             {"12345/1", false},
             {"第3页 总则", false}},
            "isFooterOrPureNumberLine");
}

TEST(FooterLines, FractionAndDigits) {
  ExpectAll(isPageFractionForm, {{"3/10", true}, {"/3//10/", true}, {"3/10/2", false}, {"a/1", false}, {"", false}},
            "isPageFractionForm");
  ExpectAll(isAllDigits, {{"0123", true}, {"\uFF15", true}, {"", false}, {"1 2", false}}, "isAllDigits");
}

// The page number needs a blank after it and may not have four digits. A title may hold "、", but a
// closing "。" marks the line as a sentence.
TEST(TOCEvidence, PagePrefixLines) {
  ExpectAll(looksLikePDFPagePrefixTOC,
            {{"12 第一章 总则", true},
             {"1234 第一章 总则", false},
             {"12第一章 总则", false},
             {"12 四 总则", true},
             {"12 百 总则", false},
             {"3\t1.2 范围", true},
             {"3\u3000总则、说明", true},
             {"7 总则。", false},
             {"7 ", false},
             {"7 a", false},
             {"7 12", true}},
            "looksLikePDFPagePrefixTOC");
  // "12" and "第 3 页" are footer lines, which rules them out before any title is considered.
  ExpectAll(IsWeakPDFTOCCandidate, {{"12 第一章 总则", true}, {"12", false}, {"第 3 页", false}, {"", false}},
            "IsWeakPDFTOCCandidate");
}

TEST(FooterLines, FooterGeometry) {
  struct Case {
    std::string text;
    double y, height;
    bool want;
  };
  // On a page 842 points high 12% is 101.04, so y = 90 lies in the band although it is above 72.
  // At height 500 the share is only 60, and y = 80 is above both limits. Without a positive height
  // y does not count and the text alone decides: "5" at 500 passes, "总则" at 10 fails.
  const Case cases[] = {
      {"5", 50, 842, true},
      {"5", 200, 842, false},
      {"5", 90, 842, true},
      {std::string(30, 'a'), 20, 842, false},
      {"Page 5", 20, 842, false},
      {"- 5 -", 20, 842, false},
      {"xii", 20, 842, false},
      {"\u2026\u20265", 20, 842, true},
      {"第一章 总则 5", 20, 842, false},
      {"5", 500, 0, true},
      {"总则", 10, -1, false},
      {"5", 80, 500, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsLikelyPDFFooterGeometry(c.text, c.y, c.height), c.want) << c.text << " y=" << c.y;
}

TEST(FieldResidue, Strip) {
  struct Case {
    std::string text, want;
  };
  // The page number after a PAGEREF code is kept, as is the word TOC before its switches.
  // "_Toc1234" goes but "_Toc12" stays, since a bare name needs four digits.
  const Case cases[] = {
      {"[第一章 总则](#_Toc123456)", "第一章 总则"},
      {"[总则](_Toc12)", "总则"},
      {"总则 PAGEREF _Toc123456 \\h 5", "总则 5"},
      {"总则 pageref _Toc1 \\h \\* MERGEFORMAT 5", "总则 \\* MERGEFORMAT 5"},
      {"HYPERLINK \\l \"_Toc123\" 第二章", "第二章"},
      {"_Toc1234", ""},
      {"_Toc12 stays", "_Toc12 stays"},
      {"TOC \\o \"1-3\" \\h\\z\\u 目录", "TOC 目录"},
      {"  a \t b  \n\n  c\u3000\u3000d ", "a b\n\nc d"},
      {"[](#_Toc99)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripWordFieldJunk(c.text), c.want) << c.text;
}

// "_Toc12" is too short to be stripped as a bare name, so its letters remain and the text is not
// junk. A plain "5" counts as text as well.
TEST(FieldResidue, IsJunk) {
  ExpectAll(IsWordFieldJunk,
            {{"_Toc1234", true},
             {"PAGEREF _Toc123456 \\h", true},
             {"", true},
             {"{ \\ }  \"\"", true},
             {"/", false},
             {"√", false},
             {"×", false},
             {"— · —", false},
             {"○ ●", false},
             {"★★★", false},
             {"_Toc12", false},
             {"5", false},
             {"总", false}},
            "IsWordFieldJunk");
}

// References are decoded once only: "&amp;lt;w:t&amp;gt;" becomes "&lt;w:t&gt;", which holds no
// "<". A closing tag of any name counts, while an opening tag has to be a Word one, in either
// case.
TEST(LegacyMarkup, Contains) {
  ExpectAll(ContainsLegacyMarkup,
            {{"&lt;w:t&gt;x&lt;/w:t&gt;", true},
             {"a < b", false},
             {"text </anything>", true},
             {"<W:P>", true},
             {"<w r>", true},
             {"<b>bold", false},
             {"&amp;lt;w:t&amp;gt;", false},
             {"", false}},
            "ContainsLegacyMarkup");
}

TEST(LegacyMarkup, Strip) {
  struct Case {
    std::string text, want;
  };
  // Paragraphs are parted by a line break, but runs within one join directly and are trimmed even
  // under xml:space="preserve", giving "Hello". Where no text run exists, as in the w:body row,
  // the tags are dropped and their text kept. "&amp;amp;" ends as "&", so it is decoded twice on
  // the way.
  const Case cases[] = {
      {"<w:p><w:r><w:t>Hel</w:t></w:r></w:p><w:p><w:r><w:t>lo</w:t></w:r></w:p>", "Hel\nlo"},
      {"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t xml:space=\"preserve\"> lo </w:t></w:r></w:p>", "Hello"},
      {"<b>bold</b> text", "bold text"},
      {"  plain   text PAGEREF _Toc123456 \\h ", "plain text"},
      {"&lt;w:p&gt;&lt;w:t&gt;转义&lt;/w:t&gt;&lt;/w:p&gt;", "转义"},
      {"<w:r><w:t>无段落</w:t></w:r>", "无段落"},
      {"<w:pPr/><w:tab/>", ""},
      {"<w:body>只有标签</w:body>", "只有标签"},
      {"a < b", "a < b"},
      {"<w:t>&amp;amp;</w:t>", "&"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripLegacyMarkup(c.text), c.want) << c.text;
  EXPECT_EQ(ExtractWordPlainText("no tags  here"), "no tags here");
  // Each run is trimmed before joining, an empty run adds nothing, and tag names match in either
  // case.
  EXPECT_EQ(joinWordTextRuns("<w:t> a </w:t><w:t></w:t><W:T>b</W:T>"), "ab");
  EXPECT_EQ(joinWordTextRuns("none"), "");
}

TEST(HtmlReferences, Decode) {
  // The count includes the legacy names without ";", so a lost entry is noticed even when no row
  // below uses it.
  EXPECT_EQ(HTMLEntityCount(), 2231u) << "the full HTML5 table";
  struct Case {
    std::string text, want;
  };
  // Legacy names match as a prefix, so "&notit;" gives "¬" followed by "it;". Numbers 128 and 0x9F
  // map to "€" and "Ÿ", not to control characters. Zero, surrogates and values above 0x10FFFF give
  // U+FFFD, and the twenty-digit number must do so too instead of wrapping round to some other
  // rune. A reference without digits stays as written.
  const Case cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&nbsp;", "\u00A0"},
      {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
      {"&frac12;&sup2;", "\u00BD\u00B2"},
      {"&amp", "&"},
      {"&ampx", "&x"},
      {"&notit;", "\u00ACit;"},
      {"&unknown;", "&unknown;"},
      {"&#20013;&#x6587;&#X6587", "中文文"},
      {"&#128;&#x9F;", "\u20AC\u0178"},
      {"&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"},
      {"&#99999999999999999999;", "\uFFFD"},
      {"&#;&#x;&;& &", "&#;&#x;&;& &"},
      {"a&b", "a&b"},
      {"&lt", "<"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeHTML(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tendra::parse
