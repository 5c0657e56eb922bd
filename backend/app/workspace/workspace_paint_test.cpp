/*
 * Checks each painting pass on small hand-made matches. Each test sets just the fields its pass
 * reads, so marks and difference lists that an earlier pass would supply are written in directly.
 * Most texts are four characters long and differ in the third, which makes 2..3 the expected
 * difference.
 */
#include "backend/app/workspace/workspace_paint.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"

namespace tendra::app {
namespace {

// SpanA covers 0..4, so a match made here has something to paint unless a test resets it. SpanB,
// the mark and the difference list are left for the test to set.
MatchAnchorDTO Match(std::string a, std::string b, std::string kind, std::string range) {
  MatchAnchorDTO m;
  m.TextA = std::move(a);
  m.TextB = std::move(b);
  m.BlockKind = std::move(kind);
  m.BodyRange = std::move(range);
  m.SpanA = MatchSpanDTO{0, "a/b0", 0, 4};
  return m;
}

TEST(DiffStructFromStored, EmptyListValidListAndBrokenText) {
  // Comparing with an engaged empty vector also proves that the result is not nullopt, which the
  // next two cases expect for empty and for broken text.
  EXPECT_EQ(diffStructDTOFromStoredJSON(" [] ", "甲乙", "甲丙"), std::vector<DiffSpanDTO>{});
  EXPECT_FALSE(diffStructDTOFromStoredJSON("", "甲乙", "甲丙"));
  EXPECT_FALSE(diffStructDTOFromStoredJSON("[{\"startA\":", "甲乙", "甲丙"));
  auto spans = diffStructDTOFromStoredJSON(R"([{"startA":1,"endA":2,"startB":1,"endB":2},{"startA":5,"endA":9,"startB":1,"endB":2}])",
                                           "甲 乙", "甲丙");
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 2u);
  // The first four numbers are the cleaned offsets as stored, the last four the display offsets.
  // "乙" is at 1 in A's cleaned text but at 2 on display, while B has no blank and keeps 1..2.
  EXPECT_EQ((*spans)[0], (DiffSpanDTO{1, 2, 1, 2, 2, 3, 1, 2})) << "the blank of A is skipped by the clean form";
  EXPECT_EQ((*spans)[1].DisplayStartA, -1) << "outside A's clean text";
  // The same span still maps on side B; each side is resolved on its own.
  EXPECT_EQ((*spans)[1].DisplayStartB, 1);
}

TEST(DiffStructs, StoredEmptyListIsKeptAndEqualTextsGiveAnEmptyList) {
  std::vector<MatchAnchorDTO> ms{Match("甲乙丙丁", "甲乙戊丁", "table", ""), Match("第一章", "第一章", "heading", ""),
                                 Match("甲乙丙丁", "甲乙戊丁", "toc", ""), Match("甲乙丙丁", "甲乙戊丁", "body", "paragraph")};
  // The texts differ in their third character, so a fresh comparison would yield one span. An
  // empty result therefore shows that the stored list was used.
  ms[0].DiffStructJSON = "[]";
  ms[2].DiffStructJSON = "not json";
  ms[3].DiffStruct = std::vector<DiffSpanDTO>{};  // evaluated by the evidence classes
  attachWorkspaceDiffStructs(ms);
  ASSERT_TRUE(ms[0].DiffStruct);
  EXPECT_TRUE(ms[0].DiffStruct->empty()) << "no fresh difference over a stored []";
  ASSERT_TRUE(ms[1].DiffStruct);
  EXPECT_TRUE(ms[1].DiffStruct->empty());
  // The written form matters too: an evaluated match gives "[]", and the default match at the end
  // of this test gives null.
  EXPECT_EQ(ToJson(ms[1])["diffStruct"].dump(), "[]");
  ASSERT_TRUE(ms[2].DiffStruct);
  ASSERT_EQ(ms[2].DiffStruct->size(), 1u) << "a broken stored text is replaced by a fresh difference";
  EXPECT_EQ((*ms[2].DiffStruct)[0], (DiffSpanDTO{2, 3, 2, 3, 2, 3, 2, 3}));
  EXPECT_TRUE(ms[3].DiffStruct->empty()) << "a body match keeps what its class gave it";
  EXPECT_EQ(ToJson(MatchAnchorDTO{})["diffStruct"].dump(), "null");
}

TEST(PruneAndDegrade, UnmappableDifferencesTurnSpanDiffIntoSpan) {
  auto differ = Match("甲乙丙丁", "甲乙戊丁", "body", "paragraph");
  differ.Mark = MatchMarkDTO{"spanDiff"};
  // The difference is valid in cleaned offsets, but all its display offsets are -1, so pruning has
  // to remove it.
  differ.DiffStruct = std::vector<DiffSpanDTO>{{2, 3, 2, 3, -1, -1, -1, -1}};
  auto same = Match("甲乙丙丁", "甲乙丙丁", "body", "paragraph");
  same.Mark = MatchMarkDTO{"spanDiff"};
  // This match loses its only span as well, which leaves the equal texts as what keeps its mode
  // from being lowered.
  same.DiffStruct = differ.DiffStruct;
  auto halfMapped = differ;
  halfMapped.DiffStruct = std::vector<DiffSpanDTO>{{2, 3, 2, 3, -1, -1, 2, 3}};
  std::vector<MatchAnchorDTO> ms{differ, same, halfMapped};
  pruneInvalidDisplayDiffAndDegrade(ms);
  EXPECT_TRUE(ms[0].DiffStruct->empty());
  EXPECT_EQ(ms[0].Mark->Mode, "span");
  EXPECT_EQ(ms[1].Mark->Mode, "spanDiff") << "equal clean texts keep the mode";
  EXPECT_EQ(ms[2].DiffStruct->size(), 1u) << "a span that maps on one side stays";
  EXPECT_EQ(ms[2].Mark->Mode, "spanDiff");
}

// Each side's runs cover 0..n in order without gaps or overlaps.
void ExpectCovers(const std::vector<PaintRunDTO>& runs, int n) {
  // The position where the next run has to start. A gap or an overlap shows up as a different
  // Start, and the final check catches runs that stop short of n or pass it. An empty list passes
  // only for n = 0.
  int at = 0;
  for (const auto& r : runs) {
    EXPECT_EQ(r.Start, at);
    EXPECT_LT(r.Start, r.End);
    at = r.End;
  }
  EXPECT_EQ(at, n);
}

TEST(PaintIR, OnlyBodyParagraphMatchesWithAMode) {
  auto whole = Match("甲乙丙丁", "甲乙丙丁", "body", "paragraph");
  whole.Mark = MatchMarkDTO{"whole"};
  whole.DiffStruct = std::vector<DiffSpanDTO>{};
  auto diff = Match("甲乙丙丁", "甲乙戊丁", "body", "paragraph");
  diff.Mark = MatchMarkDTO{"spanDiff"};
  diff.DiffStruct = std::vector<DiffSpanDTO>{{2, 3, 2, 3, 2, 3, 2, 3}};
  auto sentence = Match("甲乙丙丁", "甲乙戊丁", "body", "sentence");
  sentence.Mark = MatchMarkDTO{"span"};
  // Differs from the first match in its mark alone, so the missing instructions can only come from
  // the mode "none".
  auto none = whole;
  none.Mark = MatchMarkDTO{"none"};
  std::vector<MatchAnchorDTO> ms{whole, diff, sentence, none};
  attachWorkspacePaintIR(ms);
  ASSERT_TRUE(ms[0].PaintIr);
  EXPECT_EQ(ms[0].PaintIr->RunsA, (std::vector<PaintRunDTO>{{0, 4, "tier"}}));
  EXPECT_EQ(ms[0].PaintIr->RunsB, (std::vector<PaintRunDTO>{{0, 4, "tier"}}));
  ASSERT_TRUE(ms[1].PaintIr);
  // The difference at 2..3 cuts the four characters into three runs: two before it, the changed
  // one, and one after it.
  EXPECT_EQ(ms[1].PaintIr->RunsA, (std::vector<PaintRunDTO>{{0, 2, "tier"}, {2, 3, "diff"}, {3, 4, "tier"}}));
  ExpectCovers(ms[1].PaintIr->RunsB, 4);
  EXPECT_FALSE(ms[2].PaintIr) << "a sentence-range match gets no instructions";
  EXPECT_FALSE(ms[3].PaintIr);
  // Comparing the dumped text pins the field names, their order and the version being a string.
  EXPECT_EQ(ToJson(*ms[0].PaintIr).dump(), R"({"v":"1","runsA":[{"start":0,"end":4,"kind":"tier"}],"runsB":[{"start":0,"end":4,"kind":"tier"}]})");
}

TEST(PaintModes, ModeIsSetAndNearExactModeCleared) {
  auto chapter = Match("第一章 总则", "第一章 总则", "heading", "");
  chapter.EvidenceScale = "chapter";
  chapter.NearExactMode = "exact";
  // With SpanA reset and no other span set, nothing can be painted, so the same chapter heading
  // moves from "span" to "none".
  auto noSpans = chapter;
  noSpans.SpanA.reset();
  auto byReason = noSpans;
  // The chapter is now recognisable by its reason code alone, which carries a ":1" suffix that the
  // lookup has to accept. SpanB 0..3 is its only span, which shows that one side is enough for
  // painting.
  byReason.EvidenceScale.clear();
  byReason.Evidence = MatchEvidenceDTO{std::vector<std::string>{"feat.chapter_heading:1"}};
  byReason.SpanB = MatchSpanDTO{0, "", 0, 3};
  std::vector<MatchAnchorDTO> ms{chapter, noSpans, byReason};
  attachWorkspacePaintModes(8, ms);
  EXPECT_EQ(ms[0].Mark->Mode, "span");
  EXPECT_EQ(ms[1].Mark->Mode, "none");
  EXPECT_EQ(ms[2].Mark->Mode, "span");
  for (const auto& m : ms) EXPECT_EQ(m.NearExactMode, "");
}

}  // namespace
}  // namespace tendra::app
