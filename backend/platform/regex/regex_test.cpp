#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/platform/regex/regex.h"

namespace tendra::regex {
namespace {

TEST(RegexTest, CompileErrorsAreValues) {
  EXPECT_FALSE(Regex::Compile("(unclosed").has_value());
  EXPECT_FALSE(Regex::Compile("(?<=x)y").has_value());  // no look-behind in RE2
  EXPECT_TRUE(Regex::Compile(R"(^\d+$)").has_value());
}

TEST(RegexTest, ChineseAndClasses) {
  Regex han = Regex::MustCompile(R"(\p{Han}+)");
  EXPECT_TRUE(han.Matches("abc中文def"));
  EXPECT_FALSE(han.Matches("abc 123"));
  Match m;
  ASSERT_TRUE(han.Find("第1章 总则", &m));
  EXPECT_EQ(m.Group("第1章 总则", 0), "第");
  // \d is ASCII only: a full-width digit is not matched.
  EXPECT_FALSE(Regex::MustCompile(R"(\d)").Matches("１２"));
  EXPECT_TRUE(Regex::MustCompile(R"((?i)^toc)").Matches("ToC 1"));
  EXPECT_THAT(Regex::MustCompile(R"(^第([一二三四五六七八九十]+)章\s*(.*)$)").FindSubmatch("第三章 投标须知"),
              testing::ElementsAre("第三章 投标须知", "三", "投标须知"));
}

TEST(RegexTest, FindAllReplaceSplitAsGo) {
  Regex digits = Regex::MustCompile(R"(\d+)");
  auto all = digits.FindAll("a1b22c333");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].Begin(), 6);
  EXPECT_EQ(digits.FindAll("a1b22c333", 2).size(), 2u);
  EXPECT_EQ(digits.ReplaceAll("a1b22", "<$0>"), "a<1>b<22>");
  EXPECT_EQ(Regex::MustCompile(R"((\w)(\d))").ReplaceAll("x1 y2", "${2}$1$$"), "1x$ 2y$");
  EXPECT_EQ(digits.ReplaceAllLiteral("a1b22", "$1"), "a$1b$1");
  // Empty matches between runes, not inside a multi-byte rune.
  EXPECT_EQ(Regex::MustCompile("x*").ReplaceAll("中文", "-"), "-中-文-");
  EXPECT_THAT(Regex::MustCompile(R"(\s*[，,]\s*)").Split("甲， 乙,丙"), testing::ElementsAre("甲", "乙", "丙"));
  EXPECT_EQ(QuoteMeta("1.5+2"), R"(1\.5\+2)");
}

// Raw file bytes are not UTF-8: in byte mode a class must still take any byte.
TEST(RegexTest, Latin1ModeMatchesAnyByte) {
  std::string bytes = std::string("x\xff\x00/Title (Caf\xe9\xd5\xc5)", 18) + "\x80";
  Regex literal = Regex::MustCompileLatin1(R"((?i)/title\s*\(([^)]*)\))");
  auto sub = literal.FindSubmatch(bytes);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[1], "Caf\xe9\xd5\xc5");
  EXPECT_TRUE(Regex::MustCompile(R"(\(([^)]*)\))").FindSubmatch(bytes).empty());
  EXPECT_EQ(Regex::MustCompileLatin1("x*").FindAll("\xe4\xb8\xad").size(), 4u);
}

}  // namespace
}  // namespace tendra::regex
