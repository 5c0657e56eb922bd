#include "backend/domain/similarity/exact_literal.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

TEST(LeadingNumberTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"1. 投标文件", "投标文件"},      // number, full stop and a word
      {"1.投标文件", "投标文件"},
      {"1.5投标文件", "1.5投标文件"},   // a full stop followed by a number, then Han
      {"1.5 投标文件", "投标文件"},     // a two-level number
      {"1.2.3 投标文件", "投标文件"},   // three levels
      {"1.2.3\t投标文件", "投标文件"},
      {"（三）投标文件", "投标文件"},
      {"(12) 投标文件", "投标文件"},
      {"【2】投标文件", "投标文件"},
      {"（a）投标文件", "（a）投标文件"},  // a letter in the brackets
      {"（）投标文件", "（）投标文件"},
      {"（三投标文件", "（三投标文件"},    // never closed
      {"三、投标文件", "投标文件"},
      {"十二，投标文件", "投标文件"},
      {"2）投标文件", "投标文件"},
      {"①投标文件", "投标文件"},
      {"⑴ 投标文件", "投标文件"},
      {"第一章 总则", "第一章 总则"},
      {"2024年投标", "2024年投标"},
      {"12", "12"},                       // nothing after the number
      {"3.", "3."},                       // nothing left: the text itself
      {"  5、  报价  ", "报价"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripParaLeadingNumber(c.in), c.want) << c.in;
}

TEST(ExactLiteralTest, KeysAndSameLiteral) {
  EXPECT_EQ(exactLiteralKey("投标，文件：密封。v1.2"), "投标文件密封v1.2");
  EXPECT_TRUE(ExactLiteralKeysEqual("投标文件！", "投标文件"));
  EXPECT_FALSE(ExactLiteralKeysEqual("，。", "，。"));

  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"甲，乙", "甲乙。", true},  // only the removed punctuation differs, at any length
      {"1. 甲乙丙丁戊己庚辛壬癸子丑", "2. 甲乙丙丁戊己庚辛壬癸子丑", true},  // 12 runes left
      {"1. 甲乙丙丁戊己庚辛壬癸子", "2. 甲乙丙丁戊己庚辛壬癸子", false},    // 11 runes left
      {"（一）甲乙丙丁戊己庚辛壬癸子丑", "3、甲乙丙丁戊己庚辛壬癸子丑", true},
      {"", "甲", false},
      {"甲乙", "甲丙", false},
  };
  for (const Case& c : cases) EXPECT_EQ(exactLiteralEqualAfterPrefix(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace tendra::similarity
