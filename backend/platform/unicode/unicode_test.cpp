/*
 * Checks the unicode helpers with small literals whose expected values come from the Unicode and
 * GBK tables: NFKC folding, character classes, case mapping, charset conversion and word cutting.
 * The tests share no state; where a call can fail, its result is mostly checked before the value
 * is used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::unicode {
namespace {

TEST(UnicodeTest, NfkcOfFullWidthForms) {
  EXPECT_EQ(Nfkc("ＡＢＣ１２３，（）"), "ABC123,()");
  EXPECT_EQ(Nfkc("…"), "...");
  EXPECT_EQ(Nfkc("㎡"), "m2");
  EXPECT_EQ(Nfkc("中文"), "中文");
  std::u32string out;
  // Runes appended one at a time never see their neighbour, so e and U+0301 stay two code points,
  // where NFKC over a whole string would compose them to U+00E9.
  AppendNfkcRune(U'Ａ', out);
  AppendNfkcRune(0x33A1, out);
  AppendNfkcRune(U'e', out);
  AppendNfkcRune(0x0301, out);  // alone it stays a combining mark
  EXPECT_EQ(out, std::u32string(U"Am2e\u0301"));
  EXPECT_TRUE(NfkcInert(U'中'));
  EXPECT_FALSE(NfkcInert(U'Ａ'));
}

TEST(UnicodeTest, ClassesAndScripts) {
  struct Case {
    char32_t r;
    bool letter, digit, han, punct;
  };
  // The table holds edge cases: U+0663 is a decimal digit outside ASCII, 〇 is Han but neither
  // letter nor digit, and + is a symbol, not punctuation.
  const Case cases[] = {
      {U'a', true, false, false, false},  {U'中', true, false, true, false}, {U'７', false, true, false, false},
      {0x0663, false, true, false, false}, {U'，', false, false, false, true}, {U'。', false, false, false, true},
      {U'α', true, false, false, false},  {U'〇', false, false, true, false}, {U'+', false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLetter(c.r), c.letter) << static_cast<uint32_t>(c.r);
    EXPECT_EQ(IsDecimalDigit(c.r), c.digit) << static_cast<uint32_t>(c.r);
    EXPECT_EQ(IsHan(c.r), c.han) << static_cast<uint32_t>(c.r);
    EXPECT_EQ(IsPunct(c.r), c.punct) << static_cast<uint32_t>(c.r);
  }
  EXPECT_EQ(DigitValue(U'７'), 7);
  EXPECT_EQ(ToLower("ÀBC中文Σ"), "àbc中文σ");
  EXPECT_TRUE(EqualFold("Adobe PDF Library ΣΑ", "adobe pdf LIBRARY σα"));
  EXPECT_TRUE(EqualFold("\u212a", "k"));  // Kelvin sign folds to k
  EXPECT_FALSE(EqualFold("abc", "abcd"));
  // Default folding does not reduce U+0130 to a bare i; only Turkic rules do.
  EXPECT_FALSE(EqualFold("\u0130", "i"));
  EXPECT_EQ(ToUpper("straße"), "STRAßE");  // simple mapping keeps ß
}

TEST(UnicodeTest, GbkRoundTrip) {
  const std::string text = "投标文件：第一章 总则（2024年）";
  auto gbk = EncodeFromUtf8(text, "GBK");
  ASSERT_TRUE(gbk.has_value()) << gbk.error().Text();
  EXPECT_NE(*gbk, text);
  EXPECT_EQ(gbk->substr(0, 2), "\xCD\xB6");  // 投
  auto back = DecodeToUtf8(*gbk, "GBK", /*strict=*/true);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, text);
  // GB18030 extends GBK, so the same bytes decode alike.
  EXPECT_EQ(DecodeToUtf8(*gbk, "GB18030").value(), text);
  // A lone lead byte: strict refuses, lenient substitutes.
  EXPECT_FALSE(DecodeToUtf8("\xCD", "GBK", true).has_value());
  EXPECT_TRUE(utf8::Valid(DecodeToUtf8("\xCD", "GBK", false).value()));
  EXPECT_FALSE(DecodeToUtf8("x", "no-such-charset").has_value());
  EXPECT_FALSE(EncodeFromUtf8("😀", "GBK", true).has_value());
}

TEST(UnicodeTest, ChineseWordBreak) {
  auto seg = WordSegmenter::Create();
  ASSERT_TRUE(seg.has_value()) << seg.error().Text();
  std::vector<std::string> words = (*seg)->Cut("投标人应当提交投标保证金 100 元");
  std::string joined;
  for (const auto& w : words) joined += w;
  EXPECT_EQ(joined, "投标人应当提交投标保证金100元");
  // Splitting at spaces alone gives three pieces, so more than four proves the Chinese run was
  // cut.
  EXPECT_GT(words.size(), 4u);
  EXPECT_THAT(words, testing::Contains("100"));
  EXPECT_TRUE((*seg)->Cut("").empty());
}

}  // namespace
}  // namespace tendra::unicode
