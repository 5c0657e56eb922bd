/*
 * Holds the string shingles and the integer trigram keys to fixed expectations and to each other.
 * Literal tables pin what CharShingles returns at its edges and a few values of the two measures.
 * A cross product of awkward texts then requires Trigrams to give the same set sizes and the same
 * measures as CharShingles with n = 3, so a change to the window rules of one has to be carried
 * into the other.
 */
#include "backend/pkg/ngram/ngram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
  // Some literals are split after a hex escape because \x takes in every hex digit that follows,
  // and b and c are hex digits. In "a  \n  b" the seven runes make five windows, and the middle
  // three are all blank, which leaves two.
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

// The integer keys stand for the string shingles one to one: every measure of
// two key sets equals that of the string sets, including the texts kept whole
// (short, blank, with invalid bytes) and those that only look alike as runes.
TEST(Trigrams, MeasuresEqualTheStringSets) {
  // "a\x80" and "a\xEF\xBF\xBD" decode to the same runes but are kept whole as different bytes, so
  // their keys must differ. With "bc" appended both are cut into windows of runes and must give
  // equal sets.
  const std::vector<std::string> texts = {
      "",
      "a",
      "ab",
      "  ",
      "   ",
      "a\x80",
      "a\xEF\xBF\xBD",
      "\x80\x81",
      "\xE4\xB8\xAD\x80",
      "a\x80" "bc",
      "a\xEF\xBF\xBD" "bc",
      "a  \n  b",
      " \r ",
      "abcabcabc",
      "abcd",
      "abcdef",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
      "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF" "x",
      "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
  };
  for (const std::string& x : texts) {
    const TrigramKeys kx = Trigrams(x);
    EXPECT_EQ(kx.size(), CharShingles(x, 3).size()) << x;
    EXPECT_TRUE(std::is_sorted(kx.begin(), kx.end())) << x;
    for (const std::string& y : texts) {
      const TrigramKeys ky = Trigrams(y);
      SCOPED_TRACE(x + " | " + y);
      // Exact comparison works here because both sides divide the same integer counts.
      EXPECT_EQ(Jaccard(kx, ky), JaccardText(x, y, 3));
      EXPECT_EQ(OverlapCoefficient(kx, ky), OverlapText(x, y, 3));
    }
  }
}

TEST(Trigrams, KeysInOrderSpellEveryWindow) {
  // Seven runes give five keys, and keys[i] belongs to the window starting at rune i. The blank
  // window keeps its place as a marker, so the later indexes do not shift.
  const std::u32string runes = U"ab   c\u4E2D";
  const std::vector<uint64_t> keys = TrigramKeysInOrder(runes);
  ASSERT_EQ(keys.size(), runes.size() - 2);
  EXPECT_EQ(keys[2], kBlankTrigram);  // "   "
  EXPECT_NE(keys[1], kBlankTrigram);  // "b  "
  EXPECT_TRUE(TrigramKeysInOrder(U"ab").empty());
}

}  // namespace
}  // namespace tendra::ngram
