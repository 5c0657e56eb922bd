#include "backend/pkg/ngram/ngram.h"

#include <gtest/gtest.h>

#include <vector>

namespace tendra::ngram {
namespace {

TEST(CharShingles, Windows) {
  struct Case {
    const char* name;
    std::string text;
    int n;
    ShingleSet want;
  };
  const std::vector<Case> cases = {
      {"shorter than n keeps the text", "ab", 3, {"ab"}},
      {"two blanks are kept whole", "  ", 3, {"  "}},
      {"three blanks give nothing", "   ", 3, {}},
      {"blank windows skipped", "a  \n  b", 3, {"a  ", "  b"}},
      {"carriage return is not blank", " \r ", 3, {" \r "}},
      {"empty", "", 3, {}},
      {"n <= 0 means 3", "abcd", 0, {"abc", "bcd"}},
      {"duplicates collapse", "aaaa", 2, {"aa"}},
      {"invalid byte is one rune", "a\x80" "bc", 3, {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD" "bc"}},
      {"short invalid text kept as given", "a\x80", 3, {"a\x80"}},
      {"runes not bytes", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2, {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x96\x87\xE5\xAD\x97"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharShingles(c.text, c.n), c.want);
  }
}

TEST(SetMeasures, Values) {
  EXPECT_EQ(JaccardText("", "", 3), 0);
  EXPECT_EQ(OverlapText("abc", "", 3), 0);
  EXPECT_EQ(OverlapText("abcd", "abcdef", 3), 1);
  // {abc,bcd} vs {abc,bcd,cde,def}: 2 / 4.
  EXPECT_DOUBLE_EQ(JaccardText("abcd", "abcdef", 3), 0.5);
  EXPECT_DOUBLE_EQ(JaccardText("abc", "abc", 3), 1);
  EXPECT_EQ(JaccardText("abc", "xyz", 3), 0);
}

}  // namespace
}  // namespace tendra::ngram
