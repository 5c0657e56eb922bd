/*
 * Pins the painting rules: which mark a match gets, which runs a mark turns into, and how the
 * small display helpers behave at their limits. Inputs for the mark decision come from one
 * builder, with the table-row and chapter flags added per case. Plans are compared run by run, so
 * a gap, an overlap or a wrong kind fails the test.
 */
#include "backend/domain/similarity/paint_mark.h"

#include <gtest/gtest.h>

#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// TextA and TextB are views, so the strings passed in must outlive the returned input. Both match
// flags stay false until a test sets them.
SegmentMarkInput Mark(std::string_view a, std::string_view b, bool spans, std::string_view kind = "",
                      std::string_view range = "") {
  SegmentMarkInput in;
  in.TextA = a;
  in.TextB = b;
  in.HasPaintSpans = spans;
  in.BlockKind = kind;
  in.BodyRange = range;
  return in;
}

TEST(DecideSegmentMarkTest, Cases) {
  // Six and nine runes lie on either side of the minimum of 8 used below. These strings are named
  // locals because the cases keep only views of them.
  const std::string six = HanRun(0x4E00, 6);
  const std::string nine = HanRun(0x4E00, 9);
  const std::string longA = HanRun(0x4E00, 20);
  const std::string longB = HanRun(0x4E00, 19) + "乙";
  struct Case {
    const char* name;
    SegmentMarkInput in;
    bool table = false;
    bool chapter = false;
    const char* want;
  };
  // Several rows differ in one condition only. The same six-rune literal is "none" as an ordinary
  // match but "span" as a table row, and the chapter flag turns a nine-rune literal from "whole"
  // into "span". The "  Body " and "PARAGRAPH" row shows that kind and range are trimmed and
  // lowercased before they are compared.
  const Case cases[] = {
      {"six-rune literal, with spans", Mark(six, six, true), false, false, kMarkNone},
      {"nine-rune literal", Mark(nine, nine, false), false, false, kMarkWhole},
      {"literal up to blanks and listed punctuation", Mark("本项目 的实施地点,位于城市", "本项目的实施地点，位于城市", false, "body", "paragraph"), false, false, kMarkWhole},
      {"short literal up to punctuation", Mark("甲乙,丙", "甲乙，丙", true, "body", "paragraph"), false, false, kMarkNone},
      {"punctuation only, equal clean texts, spans", Mark("，。", "，。", true, "body", "paragraph"), false, false, kMarkSpan},
      {"punctuation only, no spans", Mark("，。", "，。", false, "body", "paragraph"), false, false, kMarkNone},
      {"body paragraph, differing", Mark(longA, longB, false, "  Body ", "PARAGRAPH"), false, false, kMarkSpanDiff},
      {"body sentence, differing", Mark(longA, longB, false, "body", "sentence"), false, false, kMarkSpanDiff},
      {"toc kind, differing, spans", Mark(longA, longB, true, "toc", ""), false, false, kMarkSpan},
      {"empty side", Mark("", longB, true, "body", "paragraph"), false, false, kMarkSpan},
      {"table rows differing in one cell", Mark(longA, longB, false), true, false, kMarkSpanDiff},
      {"table rows the same literal", Mark(nine, nine, false), true, false, kMarkWhole},
      {"table rows the same short literal", Mark(six, six, true), true, false, kMarkSpan},
      {"chapter match with spans", Mark(nine, nine, true, "body", "paragraph"), false, true, kMarkSpan},
      {"chapter match, table row, no spans", Mark(longA, longB, false), true, true, kMarkNone},
  };
  // Each case is copied because the array is const and the two flags are written into its input.
  for (Case c : cases) {
    c.in.TableRowMatch = c.table;
    c.in.ChapterMatch = c.chapter;
    EXPECT_EQ(DecideSegmentMark(8, c.in), c.want) << c.name;
  }
  // minN below 1 counts as 8.
  EXPECT_EQ(DecideSegmentMark(0, Mark(six, six, true)), kMarkNone);
  // With a minimum of 5 the same six runes are long enough to be painted whole.
  EXPECT_EQ(DecideSegmentMark(5, Mark(six, six, true)), kMarkWhole);
}

TEST(BuildParagraphPaintIRTest, Plans) {
  using Runs = std::vector<PaintRun>;
  // The only difference is a deletion of runes 3 to 5 in A, so A is split into three runs.
  auto ir = BuildParagraphPaintIR(kMarkSpanDiff, 10, 6, {{3, 5, 0, 0}}, {}, {});
  ASSERT_TRUE(ir.has_value());
  EXPECT_EQ(ir->Version, "1");
  EXPECT_EQ(ir->RunsA, (Runs{{0, 3, kRunTier}, {3, 5, kRunDiff}, {5, 10, kRunTier}}));
  EXPECT_EQ(ir->RunsB, (Runs{{0, 6, kRunTier}}));  // an empty B extent is no difference

  // On side A the windows reach past both ends. They are clipped to {0,4} and {3,10}, overlap, and
  // merge into one run over the whole side.
  ir = BuildParagraphPaintIR(kMarkSpan, 10, 10, {}, {{-2, 4}, {3, 12}}, {{2, 4}, {6, 8}});
  ASSERT_TRUE(ir.has_value());
  EXPECT_EQ(ir->RunsA, (Runs{{0, 10, kRunTier}}));
  EXPECT_EQ(ir->RunsB,
            (Runs{{0, 2, kRunPlain}, {2, 4, kRunTier}, {4, 6, kRunPlain}, {6, 8, kRunTier}, {8, 10, kRunPlain}}));

  // A difference ending beyond the text is dropped, not clipped; touching
  // differences join.
  ir = BuildParagraphPaintIR(kMarkWhole, 10, 10, {{8, 12, 0, 2}, {2, 4, 2, 3}}, {}, {});
  ASSERT_TRUE(ir.has_value());
  // Only {2,4} survives on side A, since {8,12} ends past 10. On side B the extents {0,2} and
  // {2,3} arrive in order, touch at 2 and become one run {0,3}.
  EXPECT_EQ(ir->RunsA, (Runs{{0, 2, kRunTier}, {2, 4, kRunDiff}, {4, 10, kRunTier}}));
  EXPECT_EQ(ir->RunsB, (Runs{{0, 3, kRunDiff}, {3, 10, kRunTier}}));

  // A side with no runes has no runs; a span side without windows is plain.
  ir = BuildParagraphPaintIR(kMarkSpan, 0, 4, {}, {}, {});
  ASSERT_TRUE(ir.has_value());
  EXPECT_TRUE(ir->RunsA.empty());
  EXPECT_EQ(ir->RunsB, (Runs{{0, 4, kRunPlain}}));

  // Marks are matched exactly, including case, so "Span" and "spandiff" give no plan although the
  // intervals are valid.
  for (const char* mark : {"", kMarkNone, "Span", "spandiff", "other"}) {
    EXPECT_FALSE(BuildParagraphPaintIR(mark, 10, 10, {{1, 2, 1, 2}}, {{0, 3}}, {{0, 3}})) << mark;
  }
  // The negative count is raised to 0, which leaves both sides empty and so gives no plan.
  EXPECT_FALSE(BuildParagraphPaintIR(kMarkWhole, 0, -3, {}, {}, {}));
}

TEST(UnionHalfOpenRunesTest, CountsEachRuneOnce) {
  // Sorted, these are {0,5}, {2,3} and {5,8}: the second is nested and the third touches, so the
  // union is {0,8}.
  EXPECT_EQ(UnionHalfOpenRunes({{0, 5}, {5, 8}, {2, 3}}), 8);
  EXPECT_EQ(UnionHalfOpenRunes({{0, 2}, {4, 6}}), 4);
  EXPECT_EQ(UnionHalfOpenRunes({{3, 3}}), 0);
  EXPECT_EQ(UnionHalfOpenRunes({}), 0);
  // The reversed {6,2} is dropped, and the other two, given out of order, merge into {9,12}, which
  // is 3 runes.
  EXPECT_EQ(UnionHalfOpenRunes({{6, 2}, {10, 12}, {9, 11}}), 3);
}

TEST(DisplayHelpersTest, MeaningfulDifferenceAndDegrade) {
  EXPECT_FALSE(DisplayTextsMeaningfullyDiffer("", "甲乙"));
  EXPECT_FALSE(DisplayTextsMeaningfullyDiffer("甲 乙", "甲乙"));  // a blank between Han runes is cleaned away
  EXPECT_TRUE(DisplayTextsMeaningfullyDiffer("甲乙", "甲丙"));

  // The first line meets every condition for degrading; each of the next four breaks exactly one:
  // a difference to show, no paint spans, texts equal once cleaned, another mark.
  EXPECT_TRUE(ShouldDegradeSpanDiffToSpan(kMarkSpanDiff, 0, true, "甲乙", "甲丙"));
  EXPECT_FALSE(ShouldDegradeSpanDiffToSpan(kMarkSpanDiff, 1, true, "甲乙", "甲丙"));
  EXPECT_FALSE(ShouldDegradeSpanDiffToSpan(kMarkSpanDiff, 0, false, "甲乙", "甲丙"));
  EXPECT_FALSE(ShouldDegradeSpanDiffToSpan(kMarkSpanDiff, 0, true, "甲乙", "甲 乙"));
  EXPECT_FALSE(ShouldDegradeSpanDiffToSpan(kMarkWhole, 0, true, "甲乙", "甲丙"));

  EXPECT_EQ(ClassifyMatchTier(20), "paragraph");
  EXPECT_EQ(ClassifyMatchTier(19), "fragment");
  EXPECT_EQ(ClassifyMatchTier(-1), "fragment");
}

TEST(DisplayHelpersTest, HighlightLevelForTier) {
  struct Case {
    const char* level;
    const char* tier;
    const char* want;
  };
  // Red and blue override whatever level came in, while orange depends on it. An empty or unlisted
  // tier returns the level unchanged, even when that level is empty.
  const Case cases[] = {
      {"low", "red", "high"},      {"", "red", "high"},         {"high", "blue", "low"},
      {"high", "orange", "medium"}, {"", "orange", "medium"},   {"low", "orange", "low"},
      {"medium", "orange", "medium"}, {"high", "", "high"},     {"low", "green", "low"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncHighlightForEvidenceTier(c.level, c.tier), c.want) << c.level << "/" << c.tier;
  }
}

}  // namespace
}  // namespace tendra::similarity
