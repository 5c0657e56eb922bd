/*
 * Checks the rune comparison from the raw runs up to the helpers built on them, mostly with tables
 * of literal inputs and expected offsets. The Chinese samples take several UTF-8 bytes per
 * character, so an offset counted in bytes would fail. Span joining is also tested on hand-made
 * spans, independent of what the differ returns.
 */
#include "backend/domain/similarity/myers_runs.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

// In the fourth row the third rune is deleted, which leaves B one rune behind A. The later equal
// run is therefore {3,5} in A but {2,4} in B, and the final insertion sits at A's end, {5,5,4,5}.
TEST(PairMyersRunsTest, EqualRunsAndReplaceSpans) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<RuneSpan> equalA;
    std::vector<RuneSpan> equalB;
    std::vector<DiffSpan> spans;
  } cases[] = {
      {"", "投标", {}, {}, {}},
      {"投标文件", "投标文件", {{0, 4}}, {{0, 4}}, {}},
      // A deletion directly followed by an insertion: one replacement.
      {"投标人应当密封", "投标人必须密封", {{0, 3}, {5, 7}}, {{0, 3}, {5, 7}}, {{3, 5, 3, 5}}},
      // Deletion, equal piece, insertion: two spans.
      {"甲乙丙丁戊", "甲乙丁戊己", {{0, 2}, {3, 5}}, {{0, 2}, {2, 4}}, {{2, 3, 2, 2}, {5, 5, 4, 5}}},
      {"甲乙丙", "甲乙丙丁", {{0, 3}}, {{0, 3}}, {{3, 3, 3, 4}}},
  };
  for (const Case& c : cases) {
    const MyersRuns got = pairMyersRuns(std::string_view(c.a), std::string_view(c.b));
    EXPECT_EQ(got.EqualA, c.equalA) << c.a << " / " << c.b;
    EXPECT_EQ(got.EqualB, c.equalB) << c.a << " / " << c.b;
    EXPECT_EQ(got.Spans, c.spans) << c.a << " / " << c.b;
  }
}

// The second and third rows cover both orders, deletion first and insertion first, and must give
// the same replacement {2,4,2,5}.
TEST(PairMyersRunsTest, CoalesceJoinsOnlyNeighbouringDeletionAndInsertion) {
  struct Case {
    std::vector<DiffSpan> in;
    std::vector<DiffSpan> want;
  } cases[] = {
      {{{2, 4, 2, 2}}, {{2, 4, 2, 2}}},
      {{{2, 4, 2, 2}, {4, 4, 2, 5}}, {{2, 4, 2, 5}}},
      {{{2, 2, 2, 5}, {2, 4, 5, 5}}, {{2, 4, 2, 5}}},
      // Not at the same place.
      {{{2, 4, 2, 2}, {6, 6, 4, 5}}, {{2, 4, 2, 2}, {6, 6, 4, 5}}},
      // A joined span is not joined again with the one after it.
      {{{2, 4, 2, 2}, {4, 4, 2, 5}, {4, 6, 5, 5}}, {{2, 4, 2, 5}, {4, 6, 5, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(coalesceAdjacentReplaceSpans(c.in), c.want);
}

TEST(PairMyersRunsTest, DiffSpansForShortTexts) {
  EXPECT_TRUE(DiffSpansForShortTexts(std::string_view(""), std::string_view("甲")).empty());
  EXPECT_TRUE(DiffSpansForShortTexts(std::string_view("甲乙"), std::string_view("甲乙")).empty());
  // One changed rune in the middle comes out as a single replacement, since the deletion {1,2,1,1}
  // and the insertion {2,2,1,2} meet.
  EXPECT_EQ(DiffSpansForShortTexts(std::string_view("甲乙丙"), std::string_view("甲丁丙")),
            (std::vector<DiffSpan>{{1, 2, 1, 2}}));
  EXPECT_EQ(DumpJson(ToJson(DiffSpan{1, 2, 3, 4})), R"({"startA":1,"endA":2,"startB":3,"endB":4})");
}

// Equal runs are joined without a separator, so the text around a replaced word closes up in the
// last row.
TEST(SharedEqualTextTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"  投标文件应当密封 ", "投标文件应当密封\n", "投标文件应当密封"},
      {"甲乙丙", "丁戊己", ""},
      {" ", "投标", ""},
      {"投标人应当按时递交", "投标人必须按时递交", "投标人按时递交"},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedEqualText(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace tendra::similarity
