/*
 * Pins the line helpers to concrete inputs, mostly through tables of cases and pairs of values on
 * either side of a limit. The helpers are called directly with literal text or fragments, so no
 * PDF is read. The expected values also fix the order of the tests inside the helpers, such as
 * list before heading and dot runs before leaders.
 */
#include "backend/domain/parse/pdf/line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tendra::parse::pdf {
namespace {

TEST(LineTextTest, ClassifyBlockType) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The near misses matter as much as the hits: "中、" has the mark but no numeral, "第一期工程" lacks a
  // chapter unit, and a single tabbed line followed by a plain one is not yet a table.
  std::vector<Case> cases = {
      {"1. 总则", "list"},
      {"1．项目总则", "list"},
      {"1、项目总则", "list"},
      {"１) 全角数字", "list"},
      {"（2）资格要求", "list"},
      {"- 条目", "list"},
      {"• 条目", "list"},
      {"一、项目总则", "heading"},
      {"四、项目总则", "heading"},
      {"百．补充", "heading"},
      {"中、项目总则", "paragraph"},
      {"第一章 总则", "heading"},
      {"第三节 评标办法", "heading"},
      {"目录", "heading"},
      {"  Contents  ", "heading"},
      {"第一期工程", "paragraph"},
      {"本项目为某某工程。\n第二行", "paragraph"},
      {"一、总则\n这是正文", "heading"},
      {"a\tb\tc\nd\te\tf", "table"},
      {"a|b|c\nd|e|f\ng", "table"},
      {"a\tb\tc\nplain", "paragraph"},
      {"", "paragraph"},
      {"   ", "paragraph"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPDFBlockType(c.text), c.want) << c.text;
  }
}

TEST(LineTextTest, HeadingAndListLengthLimits) {
  // Each "字" takes three bytes, so the limits below hold only if lengths are counted in runes.
  auto runes = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "字";
    return s;
  };
  // "第一章" plus 45 runes is 48: still a heading; one more is a paragraph.
  EXPECT_TRUE(isPDFHeadingLine("第一章" + runes(45)));
  EXPECT_FALSE(isPDFHeadingLine("第一章" + runes(46)));
  EXPECT_EQ(ClassifyPDFBlockType("第一章" + runes(46)), "paragraph");
  EXPECT_TRUE(isPDFHeadingLine("一、" + runes(78)));
  // The prefix "一、" adds two runes: 78 more reach the limit of 80 and 79 exceed it. The list limit
  // of 160 is probed the same way with "1." below.
  EXPECT_FALSE(isPDFHeadingLine("一、" + runes(79)));
  EXPECT_TRUE(isPDFListLine("1." + runes(158)));
  EXPECT_FALSE(isPDFListLine("1." + runes(159)));
  // A lone digit and an unclosed bracket are shorter than the forms tested, so these also cover
  // the size checks that guard the rune indexing.
  EXPECT_FALSE(isPDFListLine("1"));
  EXPECT_FALSE(isPDFListLine("（1"));
  EXPECT_FALSE(isPDFListLine("-条目"));
}

TEST(LineTextTest, NoiseAndPageMarkers) {
  struct Case {
    std::string text;
    bool marker;
    bool noise;
  };
  // The two flags are separate because noise is wider than marker. "第 3 页" has five runes and is
  // no marker, so its noise verdict comes from the footer test; "abcd" is noise by length alone,
  // and "abcde" is just past that limit.
  std::vector<Case> cases = {
      {"", true, true},
      {"12", true, true},
      {"3/10", true, true},
      {"1234/5678", true, true},
      {"12345/1", false, false},
      // Full-width digits are digits, but the short form is measured in bytes.
      {"１２/３", false, true},
      {"第 3 页", false, true},
      {"一、总则", false, true},
      {"目录", false, false},
      {"Contents", false, false},
      {"投标人须知前附表", false, false},
      {"abcd", false, true},
      {"abcde", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPDFPageMarker(c.text), c.marker) << c.text;
    EXPECT_EQ(isNoisePDFParagraph(c.text), c.noise) << c.text;
  }
  EXPECT_TRUE(onlyDigitsAndSlash(""));
  EXPECT_TRUE(onlyDigitsAndSlash("１/2"));
  EXPECT_FALSE(onlyDigitsAndSlash("1-2"));
}

TEST(LineTextTest, TocEntriesAndTrailingPages) {
  EXPECT_TRUE(IsPDFTOCEntry("目录"));
  EXPECT_TRUE(IsPDFTOCEntry("Table of Contents"));
  EXPECT_TRUE(IsPDFTOCEntry("第一章 总则......3"));
  // The first line is no entry here, so the hit comes from the loop over all lines.
  EXPECT_TRUE(IsPDFTOCEntry("前言\n第一章 总则......3"));
  EXPECT_FALSE(IsPDFTOCEntry("第一章 总则"));
  EXPECT_FALSE(IsPDFTOCEntry(""));
  EXPECT_TRUE(isCatalogHeading("  CONTENTS "));
  // Trimming touches only the ends, so a blank inside the heading defeats the match.
  EXPECT_FALSE(isCatalogHeading("目 录"));

  EXPECT_EQ(trailingPageFromTOCLine("第一章 总则......12"), "12");
  EXPECT_EQ(trailingPageFromTOCLine("  42 "), "42");
  // A single rune is below the minimum of two, even though it is a digit.
  EXPECT_EQ(trailingPageFromTOCLine("7"), "");
  EXPECT_EQ(trailingPageFromTOCLine("总则１２"), "");
  EXPECT_EQ(trailingPageFromTOCLine("总则"), "");
}

TEST(LineTextTest, NormalizeAndStripNoise) {
  EXPECT_EQ(normalizePDFText("inter-\nnational\r\n\r\nx"), "international\nx");
  // The hyphen before CRLF stays: the join runs before CRLF is unified.
  EXPECT_EQ(normalizePDFText("inter-\r\nnational"), "inter-\nnational");
  EXPECT_EQ(normalizePDFText("\u3000 a \n\n\t b \u00a0"), "a\nb");
  EXPECT_EQ(normalizePDFText(" \n "), "");

  // The dot run goes first and leaves the number behind; the two-dot leader in the next case takes
  // its number with it.
  EXPECT_EQ(stripPDFLineNoise("概述......12"), "概述12");
  EXPECT_EQ(stripPDFLineNoise("概述..12"), "概述");
  EXPECT_EQ(stripPDFLineNoise("概述.. 12 "), "概述");
  EXPECT_EQ(stripPDFLineNoise("1.2 概述"), "1.2 概述");
  EXPECT_EQ(stripPDFLineNoise("价格..12345"), "价格..12345");
  EXPECT_EQ(firstLine("  甲 \n 乙"), "甲");
  EXPECT_EQ(firstLine(" 甲 "), "甲");
}

TEST(LineTextTest, JoinRowFragments) {
  struct Case {
    std::string name;
    std::vector<rowFragment> fragments;
    std::string want;
  };
  // Unknown widths are guessed at 3.5 points per rune. "abcd" thus ends at 14, and "e" at 15.5
  // lies exactly 1.5 away, which adds no blank. "报价" with known width ends at 30, so 31 joins
  // directly while 31.6 gets a blank.
  std::vector<Case> cases = {
      {"gap after a guessed width", {{"A", 10, 0}, {"B", 20, 0}}, "A B"},
      {"touching within 1.5", {{"A", 10, 0}, {"B", 15, 0}}, "AB"},
      {"known width", {{"报价", 10, 20}, {"说明", 31, 0}}, "报价说明"},
      {"known width with gap", {{"报价", 10, 20}, {"说明", 31.6, 0}}, "报价 说明"},
      {"guess per rune", {{"abcd", 0, 0}, {"e", 15.5, 0}}, "abcde"},
      {"empty fragments skipped", {{"", 0, 100}, {"A", 50, 0}, {"", 60, 0}, {"B", 54, 0}}, "AB"},
      {"farthest edge kept", {{"wide", 0, 100}, {"x", 10, 2}, {"y", 101, 0}}, "widexy"},
      {"trimmed", {{" A", 0, 0}, {"B ", 100, 0}}, "A B"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinRowFragments(c.fragments), c.want) << c.name;
  }
  EXPECT_DOUBLE_EQ(fragmentWidth("A", 0, 0), 4);
  EXPECT_DOUBLE_EQ(fragmentWidth("中文", 0, 0), 7);
  EXPECT_DOUBLE_EQ(fragmentWidth("中文", 0, -1), 7);
  // A known width is used as it is, even below the minimum of 4 that applies to guesses.
  EXPECT_DOUBLE_EQ(fragmentWidth("中文", 0, 2.5), 2.5);
}

}  // namespace
}  // namespace tendra::parse::pdf
