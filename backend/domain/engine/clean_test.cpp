/*
 * Checks cleaned texts and their offset maps, first against tables worked out by hand, then on
 * random input. The fixed tests pin the display form, the compare form with and without prior
 * maps, the map helpers on their own, and the bundle BuildSegment makes. The random test then
 * chains the same calls, raw text to display form to compare form, and holds each result against
 * rules and against a second way of computing it. Expected positions count runes, not bytes, and
 * -1 stands for no counterpart.
 */
#include "backend/domain/engine/clean.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "backend/base/utf8.h"

namespace tendra::engine {
namespace {

using V = std::vector<int>;

std::string U8(std::u32string_view runes) { return utf8::FromRunes(runes); }

// normToRaw has one entry per rune of want, rawToNorm one per rune of input. In the first case the
// two ideographic spaces are raw runes 4 and 5: the blank they leave maps to 4, the first of the
// run, and 5 gets -1. The trailing \r, raw 7, also gets -1, because its blank is written and then
// dropped at the end.
struct DisplayCase {
  const char* name;
  std::u32string input;
  std::u32string want;
  V normToRaw;
  V rawToNorm;
};

TEST(CleanDisplay, ExactMaps) {
  const std::vector<DisplayCase> cases = {
      {"blanks zero width and ideographic space",
       U" a\u200Bb\u3000\u3000c\r\n", U"ab c", {1, 3, 4, 6}, {-1, 0, -1, 1, 2, -1, 3, -1, -1}},
      {"full width to ascii", U"\uFF21\uFF22\uFF11", U"AB1", {0, 1, 2}, {0, 1, 2}},
      {"square metre expands to two runes on one raw rune", U"\u33A1", U"m2", {0, 0}, {1}},
      {"combining mark stays apart", U"e\u0301", U"e\u0301", {0, 1}, {0, 1}},
      {"ellipsis becomes three stops", U"\u2026x", U"...x", {0, 0, 0, 1}, {2, 3}},
      {"only white space and zero width", U" \u200B\t\u3000\uFEFF\n", U"", {}, {-1, -1, -1, -1, -1, -1}},
      {"empty", U"", U"", {}, {}},
      {"no-break space and tabs collapse", U"a\u00A0\t b", U"a b", {0, 1, 4}, {0, 1, -1, -1, 2}},
      {"zero width between blanks keeps one blank", U"a \u200B b", U"a b", {0, 1, 4}, {0, 1, -1, -1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanResult got = CleanDisplay(U8(c.input));
    EXPECT_EQ(got.text, U8(c.want));
    EXPECT_EQ(got.normToRaw, c.normToRaw);
    EXPECT_EQ(got.rawToNorm, c.rawToNorm);
  }
}

// An invalid sequence is skipped before the raw counter moves, so "b" is raw rune 1 although a
// stray byte stands before it. The literal is split because the hex escape would otherwise take
// "b" as one more digit.
TEST(CleanDisplay, InvalidBytesAreRemovedFromTheRawFrame) {
  // "a", a stray continuation byte, "b": the raw side counts two runes.
  CleanResult got = CleanDisplay("a\x80" "b\xE4\xB8");
  EXPECT_EQ(got.text, "ab");
  EXPECT_EQ(got.normToRaw, (V{0, 1}));
  EXPECT_EQ(got.rawToNorm, (V{0, 1}));
}

struct CompareCase {
  const char* name;
  std::u32string input;
  std::u32string want;
};

// The input goes in uncleaned, since CleanCompareWithMap runs the display pass itself. That is why
// two ellipses count as six stops, over the three that make a dot leader, while ".." stays.
TEST(CleanCompareWithMap, Forms) {
  const std::vector<CompareCase> cases = {
      {"two ellipses are a dot leader", U"\u2026\u2026", U""},
      {"spaced stops are a dot leader", U". . .", U""},
      {"two stops stay", U"..", U".."},
      {"blank after a heading number goes", U"1. \u603B\u5219", U"1.\u603B\u5219"},
      {"blank between letters and digits stays", U"abc 123", U"abc 123"},
      {"blank before han goes", U"word \u4E2D", U"word\u4E2D"},
      {"blank between han goes", U"\u7532 \u4E59", U"\u7532\u4E59"},
      {"blank between latin words stays", U"hello  world", U"hello world"},
      {"full width digits are word runes", U"\uFF11 x", U"1 x"},
      {"underscore is a word rune", U"_ a", U"_ a"},
      {"only blanks", U"   ", U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanResult got = CleanCompareWithMap(U8(c.input), {}, {});
    EXPECT_EQ(got.text, U8(c.want));
    // Unlike CleanDisplay, which keeps one -1 per raw rune, an emptied compare form has no
    // rawToNorm entries either.
    if (got.text.empty()) {
      EXPECT_TRUE(got.normToRaw.empty());
      EXPECT_TRUE(got.rawToNorm.empty());
    }
  }
}

// The Han runes are raw runes 2 and 4 of seven. The display map is {2, 3, 4}; dropping the blank
// between them leaves {2, 4}, and rawToNorm keeps length 7 because it takes its length from the
// prior list.
TEST(CleanCompareWithMap, ChainedFromDisplayMapsBackToTheRawText) {
  const std::string raw = U8(U"  \u7532 \u4E59  ");
  CleanResult display = CleanDisplay(raw);
  ASSERT_EQ(display.text, U8(U"\u7532 \u4E59"));
  CleanResult cmp = CleanCompareWithMap(display.text, display.normToRaw, display.rawToNorm);
  EXPECT_EQ(cmp.text, U8(U"\u7532\u4E59"));
  EXPECT_EQ(cmp.normToRaw, (V{2, 4}));
  EXPECT_EQ(cmp.rawToNorm, (V{-1, -1, 0, -1, 1, -1, -1}));
  EXPECT_EQ(cmp.Map().NormToRaw(1), 4);
}

TEST(CleanCompareWithMap, ShortPriorMapPadsWithMinusOne) {
  // The prior map covers only the first rune of "ab"; the raw text has 5 runes.
  CleanResult got = CleanCompareWithMap("ab", V{3}, V{-1, -1, -1, 0, -1});
  EXPECT_EQ(got.text, "ab");
  EXPECT_EQ(got.normToRaw, (V{3, -1}));
  EXPECT_EQ(got.rawToNorm, (V{-1, -1, -1, 0, -1}));
}

// The -1 between 3 and 5 does not break the order, and an index outside either list reads as -1.
TEST(OffsetMap, AccessorsAndMonotonic) {
  OffsetMap m(V{3, -1, 5}, V{-1, -1, -1, 0, -1, 2});
  EXPECT_TRUE(m.MonotonicNonDecreasing());
  EXPECT_FALSE(OffsetMap(V{3, 1}, V{}).MonotonicNonDecreasing());
  EXPECT_TRUE(OffsetMap().MonotonicNonDecreasing());
  EXPECT_EQ(m.NormToRaw(-1), -1);
  EXPECT_EQ(m.NormToRaw(1), -1);
  EXPECT_EQ(m.NormToRaw(2), 5);
  EXPECT_EQ(m.NormToRaw(3), -1);
  EXPECT_EQ(m.RawToNorm(3), 0);
  EXPECT_EQ(m.RawToNorm(6), -1);
  EXPECT_EQ(m.NormLen(), 3);
  EXPECT_EQ(m.RawLen(), 6);
}

// Cleaned runes 0 and 1 both come from raw rune 0, and the later one wins. Raw 7 lies outside the
// length of 3 and is ignored, as is -1; a negative length gives an empty list.
TEST(OffsetMap, RebuildKeepsTheLastCleanedRune) {
  EXPECT_EQ(RebuildRawToNorm(V{0, 0, 2, 7, -1}, 3), (V{1, -1, 2}));
  EXPECT_EQ(RebuildRawToNorm(V{0}, -4), V{});
}

// Outer entry 2 leads through inner[2] to 6, while -1 and the out-of-range 9 both become -1.
// Backwards, raw 5 reaches inner rune 1, which outer does not map, so it ends as -1.
TEST(OffsetMap, Compose) {
  const OffsetMap outer(V{0, 2, -1, 9}, V{0, -1, 1});
  const OffsetMap inner(V{4, 5, 6}, V{-1, -1, -1, -1, 0, 1, 2});
  const OffsetMap got = ComposeOffsetMap(outer, inner);
  EXPECT_EQ(got.normToRaw, (V{4, 6, -1, -1}));
  EXPECT_EQ(got.rawToNorm, (V{-1, -1, -1, -1, 0, -1, 1}));
  // Raw length falls back to outer's when inner has none.
  const OffsetMap noInner = ComposeOffsetMap(outer, OffsetMap(V{0, 1, 2}, V{}));
  EXPECT_EQ(noInner.normToRaw, (V{0, 2, -1, -1}));
  EXPECT_EQ(noInner.rawToNorm, (V{0, -1, 1}));
  EXPECT_EQ(ComposeOffsetMap(OffsetMap(), inner), OffsetMap());
}

TEST(BuildSegment, BundlesTheForms) {
  const std::string raw = U8(U"\uFF21 \u4E2D\u200B\u6587 ");
  DocSegment seg = BuildSegment(raw);
  EXPECT_EQ(seg.Raw, raw);
  EXPECT_EQ(seg.Display, U8(U"A \u4E2D\u6587"));
  EXPECT_EQ(seg.Compare, U8(U"A\u4E2D\u6587"));
  EXPECT_EQ(seg.DisplayMap.normToRaw, (V{0, 1, 2, 4}));
  EXPECT_EQ(seg.DisplayMap.RawLen(), 6);
}

// Checks every invariant a map must hold against the texts it joins.
void ExpectConsistent(const CleanResult& r, int rawRunes, const std::string& what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(utf8::Valid(r.text));
  const int cleanRunes = static_cast<int>(utf8::RuneCount(r.text));
  ASSERT_EQ(static_cast<int>(r.normToRaw.size()), cleanRunes);
  // An empty display form still has a full rawToNorm and an empty compare form has none, so the
  // length is not checked here.
  if (cleanRunes == 0) return;
  ASSERT_EQ(static_cast<int>(r.rawToNorm.size()), rawRunes);
  EXPECT_EQ(r.rawToNorm, RebuildRawToNorm(r.normToRaw, rawRunes));
  for (int k = 0; k < cleanRunes; ++k) {
    ASSERT_GE(r.normToRaw[k], 0);
    ASSERT_LT(r.normToRaw[k], rawRunes);
  }
  // Only raw to clean and back must return to its start. The other way need not: an ellipsis gives
  // {0, 0, 0} and {2}, so clean rune 0 leads to raw 0 and on to clean rune 2.
  for (int raw = 0; raw < rawRunes; ++raw) {
    const int k = r.rawToNorm[raw];
    if (k >= 0) {
      ASSERT_EQ(r.normToRaw[k], raw);
    }
  }
  EXPECT_TRUE(OffsetMap(r.normToRaw, r.rawToNorm).MonotonicNonDecreasing());
}

TEST(CleanMaps, StayConsistentOnRandomText) {
  // Pieces chosen for what breaks maps: combining marks, NFKC expansions and
  // contractions, zero-width characters, all kinds of white space, full-width
  // forms, Han, dots, and invalid or truncated UTF-8.
  const std::vector<std::string> pieces = {
      "a", "Z", "_", "7", " ", "  ", "\t", "\n", "\r", ".", "...", "\xC2\xA0", "\xE3\x80\x80",
      "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xEF\xBB\xBF", "\xCC\x81", "e\xCC\x81",
      "\xE3\x8E\xA1", "\xEF\xAC\x81", "\xE2\x80\xA6", "\xEF\xBC\xA1", "\xEF\xBC\x91", "\xE4\xB8\xAD",
      "\xE6\x96\x87", "\xEF\xBC\x8C", "\xC2\xA8", "\xE2\x85\xA8", "\xE2\x91\xA0", "\x80", "\xE4\xB8",
      "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF", "\xD8\xA7", "\xE2\x80\xA8", "\x00"};
  // The fixed seed repeats the same texts from run to run, so the iteration number in a failure
  // message finds its text again.
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> len(0, 40);
  for (int iter = 0; iter < 3000; ++iter) {
    std::string text;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) text += pieces[pick(rng)];
    // Counted on the joined text because neighbouring pieces can merge: "\xE4\xB8" followed by
    // "\x80" is one valid rune.
    const int rawRunes = static_cast<int>(utf8::ToRunesDropInvalid(text).size());

    CleanResult display = CleanDisplay(text);
    // Checked here because ExpectConsistent returns early when the display form is empty.
    ASSERT_EQ(static_cast<int>(display.rawToNorm.size()), rawRunes);
    ExpectConsistent(display, rawRunes, "display of " + std::to_string(iter));
    // CleanCompareWithMap relies on this and the next check when it judges a blank by the runes on
    // either side.
    EXPECT_EQ(display.text.find("  "), std::string::npos);
    EXPECT_FALSE(!display.text.empty() && (display.text.front() == ' ' || display.text.back() == ' '));

    CleanResult cmp = CleanCompareWithMap(display.text, display.normToRaw, display.rawToNorm);
    ExpectConsistent(cmp, rawRunes, "compare of " + std::to_string(iter));
    // Told without cleaning, "plainly longer" never says more than the form holds.
    for (size_t limit : {0, 1, 5, 20}) {
      // Only a true answer is tested. U+33A1 alone counts as nothing, so limit 1 gives false
      // although the form "m2" has two runes.
      if (CompareFormPlainlyLongerThan(text, limit))
        EXPECT_GT(utf8::ToRunes(cmp.text).size(), limit) << iter << " limit " << limit;
    }
    // Every compare rune is the display rune it maps back through.
    const std::u32string cmpRunes = utf8::ToRunes(cmp.text);
    const std::u32string dispRunes = utf8::ToRunes(display.text);
    for (size_t k = 0; k < cmpRunes.size(); ++k) {
      const int raw = cmp.normToRaw[k];
      bool found = false;
      // Raw index and rune are matched together, since an expansion puts several display runes on
      // one raw rune.
      for (size_t d = 0; d < dispRunes.size() && !found; ++d) found = display.normToRaw[d] == raw && dispRunes[d] == cmpRunes[k];
      ASSERT_TRUE(found) << "iteration " << iter << " compare rune " << k;
    }

    // Cleaning with priors is the composition of the prior-free compare map of
    // the display text with the display map.
    CleanResult ownOfDisplay = CleanCompareWithMap(display.text, {}, {});
    const OffsetMap composed = ComposeOffsetMap(ownOfDisplay.Map(), display.Map());
    EXPECT_EQ(cmp.normToRaw, composed.normToRaw);
    if (!cmp.text.empty()) {
      EXPECT_EQ(cmp.rawToNorm, composed.rawToNorm);
    }

    // Without priors the compare map leads to the display text itself.
    CleanResult own = CleanCompareWithMap(text, {}, {});
    // Here the display pass has run once, for cmp twice, so equal texts also show that the second
    // pass changes nothing in the compare form.
    EXPECT_EQ(own.text, cmp.text);
    ExpectConsistent(own, rawRunes, "own compare of " + std::to_string(iter));
  }
}

}  // namespace
}  // namespace tendra::engine
