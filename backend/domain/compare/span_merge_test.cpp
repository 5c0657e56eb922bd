/*
 * Checks the merging of neighbouring anchors, its length filter and the choice of evidence tier.
 * Most merge cases start from a pair that adjacent builds, change one aspect and look at whether
 * one or two anchors come back. They pass a minimum length of 0, which switches the length filter
 * off, so the count depends on the merge decision alone. The filter has its own checks with the
 * default minimum.
 */
#include "backend/domain/compare/span_merge.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"

namespace tendra::compare {
namespace {

// Clean offsets left at 0 do not count as positions, so such spans can only join within one block.
MatchSpan span(const std::string& block, int start, int end, int cleanStart = 0, int cleanEnd = 0) {
  MatchSpan s;
  s.ParseBlockID = block;
  s.LocalStart = start;
  s.LocalEnd = end;
  s.CleanStart = cleanStart;
  s.CleanEnd = cleanEnd;
  return s;
}

// Two anchors in one A block and one B block: the first spans [0, 10) on both
// sides, the second starts after the given gap texts.
struct Pair {
  MatchAnchor first, second;
};
// With a gap of "2、" on side A the second span is [12, 22), as head and tail have ten runes each.
// The default block ids have no table row.
Pair adjacent(const std::string& gapA, const std::string& gapB, const std::string& blockA = "p/1",
              const std::string& blockB = "p/7") {
  const std::string head = "甲乙丙丁戊己庚辛壬癸";
  const std::string tail = "子丑寅卯辰巳午未申酉";
  // Offsets are in runes; the byte size of "，" would move the second span too far.
  const int gA = static_cast<int>(utf8::RuneCount(gapA));
  const int gB = static_cast<int>(utf8::RuneCount(gapB));
  Pair p;
  p.first.ID = "m1";
  p.first.SegAIndex = 3;
  p.first.SegBIndex = 5;
  p.first.TextA = head + gapA + tail;
  p.first.TextB = head + gapB + tail;
  p.first.SpanA = span(blockA, 0, 10);
  p.first.SpanB = span(blockB, 0, 10);
  p.first.Score = 0.6;
  p.first.EvidenceTier = "blue";
  // Set to something so that a test can see the merge clear it.
  p.first.DiffStructJSON = "{}";
  // The copy comes after the shared fields are set, so both anchors have equal indexes and texts,
  // and before the lines that set the second apart.
  p.second = p.first;
  p.second.ID = "m2";
  p.second.SpanA = span(blockA, 10 + gA, 20 + gA);
  p.second.SpanB = span(blockB, 10 + gB, 20 + gB);
  p.second.Score = 0.8;
  // The blanks and the capital show that the tier is trimmed but keeps its case.
  p.second.EvidenceTier = " Orange ";
  return p;
}

TEST(SpanMerge, GapsThatBridgeAndGapsThatDoNot) {
  struct Case {
    const char* name;
    std::string gapA, gapB;
    bool merges;
  };
  // Twelve and thirteen commas are both pure punctuation, so only the width limit of 12 separates
  // them. "7" and "2a" hold a digit without a list mark, and "wordOnB" shows that one good side is
  // not enough.
  std::vector<Case> cases = {
      {"commaAndBlank", "，", " ", true},
      {"touching", "", "", true},
      {"twelvePunct", "，，，，，，，，，，，，", "", true},
      {"thirteenPunct", "，，，，，，，，，，，，，", "", false},
      {"listNumber", "2、", " ", true},
      {"parenNumber", "（3）", "", true},
      {"circledAndHan", "⑤十二、", "", true},
      {"word", "而且", "", false},
      {"latinWord", " and ", "", false},
      {"digitLetter", "2a", "", false},
      {"bareDigit", "7", "", false},
      {"wordOnB", "，", "以及", false},
  };
  for (const auto& c : cases) {
    auto p = adjacent(c.gapA, c.gapB);
    auto out = MergeAdjacentSpanMatches({p.first, p.second}, 12, 0);
    ASSERT_EQ(out.size(), c.merges ? 1u : 2u) << c.name;
    // Two anchors came back, so there is no merged one to inspect.
    if (!c.merges) continue;
    const auto& m = out[0];
    EXPECT_EQ(m.ID, "m1") << c.name;
    EXPECT_EQ(m.SpanA->LocalStart, 0) << c.name;
    // The merged span ends where the second one did, for example at 22 after a two-rune gap.
    EXPECT_EQ(m.SpanA->LocalEnd, p.second.SpanA->LocalEnd) << c.name;
    EXPECT_EQ(m.SpanB->LocalEnd, p.second.SpanB->LocalEnd) << c.name;
    EXPECT_DOUBLE_EQ(m.Score, 0.8) << c.name;
    EXPECT_EQ(m.EvidenceTier, "Orange") << c.name;
    EXPECT_TRUE(m.DiffStructJSON.empty()) << c.name;
  }
  // A negative maximum gap means 12.
  auto p = adjacent("，，，，，，，，，，，，", "");
  EXPECT_EQ(MergeAdjacentSpanMatches({p.first, p.second}, -1, 0).size(), 1u);
  // The same twelve-rune gap is one too wide for a limit of 11.
  EXPECT_EQ(MergeAdjacentSpanMatches({p.first, p.second}, 11, 0).size(), 2u);
}

TEST(SpanMerge, StructuralRules) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(Pair&);
    bool merges;
  };
  // The unedited pair merges, so each refusal below comes from its edit. An edit to one side
  // leaves the other side mergeable.
  std::vector<Case> cases = {
      {"indexesThreeApart", [](Pair& p) { p.second.SegAIndex = p.first.SegAIndex + 3; }, false},
      {"indexesTwoApart", [](Pair& p) { p.second.SegBIndex = p.first.SegBIndex + 2; }, true},
      {"indexesBackwards", [](Pair& p) { p.second.SegAIndex = p.first.SegAIndex - 1; }, false},
      {"negativeIndex",
       [](Pair& p) {
         // Both indexes go negative together: their distance stays 0, and only the sign test can
         // refuse the pair.
         p.first.SegAIndex = -1;
         p.second.SegAIndex = -1;
       },
       false},
      {"differentSections",
       [](Pair& p) {
         p.first.SectionID = "s1";
         p.second.SectionID = "s2";
       },
       false},
      {"earlierWithoutSection", [](Pair& p) { p.second.SectionID = "s2"; }, true},
      {"laterWithoutSection", [](Pair& p) { p.first.SectionID = "s1"; }, false},
      {"differentRows",
       [](Pair& p) {
         // The row test refuses this pair before its gap is looked at.
         p.first.SpanA->ParseBlockID = "t/1/r/2/c/0/p/0";
         p.second.SpanA->ParseBlockID = "t/1/r/3/c/0/p/0";
       },
       false},
      {"tableAndBody", [](Pair& p) { p.first.SpanA->ParseBlockID = "t/1/r/2/c/0/p/0"; }, false},
      {"missingSpan", [](Pair& p) { p.second.SpanB.reset(); }, false},
      {"otherBlockCleanTouching",
       [](Pair& p) {
         // Both local ranges are [0, 10), which says nothing across blocks; the clean ranges meet
         // at 130.
         p.first.SpanA = span("p/1", 0, 10, 100, 130);
         p.second.SpanA = span("p/2", 0, 10, 130, 160);
       },
       true},
      {"otherBlockCleanApart",
       [](Pair& p) {
         // A clean distance of 1 is neither touching nor the two-byte paragraph separator.
         p.first.SpanA = span("p/1", 0, 10, 100, 130);
         p.second.SpanA = span("p/2", 0, 10, 131, 160);
       },
       false},
      {"nextParagraphFromItsStart",
       [](Pair& p) {
         // On both sides the later span opens its paragraph and starts 2 clean positions after the
         // earlier end: 130 to 132 and 330 to 332.
         p.first.SpanA = span("p/1", 0, 10, 100, 130);
         p.second.SpanA = span("p/2", 0, 10, 132, 160);
         p.first.SpanB = span("p/7", 5, 10, 300, 330);
         p.second.SpanB = span("p/8", 0, 10, 332, 360);
       },
       true},
      {"nextParagraphFromItsMiddle",
       [](Pair& p) {
         // The clean distance is still 2, but a local start of 3 leaves the paragraph's first
         // runes uncopied.
         p.first.SpanA = span("p/1", 0, 10, 100, 130);
         p.second.SpanA = span("p/2", 3, 10, 132, 160);
       },
       false},
      {"nextParagraphPastTheSeparator",
       [](Pair& p) {
         // The later span opens its paragraph, yet 133 - 130 = 3 is more than the separator.
         p.first.SpanA = span("p/1", 0, 10, 100, 130);
         p.second.SpanA = span("p/2", 0, 10, 133, 160);
       },
       false},
  };
  for (const auto& c : cases) {
    auto p = adjacent("，", " ");
    c.edit(p);
    EXPECT_EQ(MergeAdjacentSpanMatches({p.first, p.second}, 12, 0).size(), c.merges ? 1u : 2u) << c.name;
  }
  // Cells of the same row of two tables share the row.
  auto a = span("t/1/r/2/c/0", 0, 1), b = span("t/4/r/2/c/3", 0, 1);
  EXPECT_TRUE(sameTableRowOrNonTable(a, b));
  // The leading blank is trimmed, and the row may end the id without a slash.
  EXPECT_EQ(tableRowFromPath(" t/1/r/12"), "12");
  // Nothing stands between the two slashes, so there is no row.
  EXPECT_FALSE(tableRowFromPath("t/1/r//c/2"));
  EXPECT_FALSE(tableRowFromPath("p/3"));
}

TEST(SpanMerge, ChainsAndLengthFilter) {
  auto p = adjacent("，", " ");
  MatchAnchor third = p.second;
  third.ID = "m3";
  // The second span is [11, 21), so this one touches it. It joins the already merged [0, 21),
  // giving [0, 30).
  third.SpanA = span("p/1", 21, 30);
  third.SpanB = span("p/7", 21, 30);
  third.EvidenceTier = "RED";
  auto out = MergeAdjacentSpanMatches({p.first, p.second, third}, 12, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].SpanA->LocalEnd, 30);
  // The tier rises from blue to Orange to RED over the two merges.
  EXPECT_EQ(out[0].EvidenceTier, "RED");

  // Default minimum 8: a 7-rune B span goes, a table-row anchor without spans
  // stays; a minimum of 0 keeps both.
  MatchAnchor shortB;
  shortB.SegAIndex = 1;
  // Side A reaches the minimum with 9 runes, so the 7 runes of side B alone decide.
  shortB.SpanA = span("p/1", 0, 9);
  shortB.SpanB = span("p/2", 0, 7);
  MatchAnchor row;
  // Index 9 is 8 away from shortB on side A, so the two do not merge and the counts below show
  // only the filter.
  row.SegAIndex = 9;
  row.SegBIndex = 9;
  row.IsTableRowMatch = true;
  EXPECT_EQ(MergeAdjacentSpanMatches({shortB, row}, 12).size(), 1u);
  EXPECT_TRUE(MergeAdjacentSpanMatches({shortB, row}, 12)[0].IsTableRowMatch);
  EXPECT_EQ(MergeAdjacentSpanMatches({shortB, row}, 12, 0).size(), 2u);
  EXPECT_TRUE(MergeAdjacentSpanMatches({shortB}, 12).empty());
  // An empty list comes back empty.
  EXPECT_TRUE(MergeAdjacentSpanMatches({}, 12).empty());
}

TEST(SpanMerge, StrongerEvidenceTier) {
  struct Case {
    const char *a, *b, *want;
  };
  // Ranking ignores case and outer blanks, as "  RED " beats "orange" and " red " ties with "Red".
  // The tie keeps the first, trimmed.
  for (const auto& c : std::vector<Case>{{"orange", "  RED ", "RED"},
                                         {"blue", "", "blue"},
                                         {"", "orange", "orange"},
                                         {"foo", "bar", "bar"},
                                         {" red ", "Red", "red"}})
    EXPECT_EQ(StrongerEvidenceTier(c.a, c.b), c.want) << c.a << "/" << c.b;
}

}  // namespace
}  // namespace tendra::compare
