/*
 * Checks sentence-scoped evidence from the splitting of a text up to its stored JSON. Occupation
 * and joining are tested on hand-made blocks, without any scoring. The scope tests then run the
 * anchor scoring on generated texts whose shared part is small, and the last group fixes the
 * stored bytes and the cases in which readers recompute. Expected offsets are rune counts that
 * follow from the lengths of the text pieces.
 */
#include "backend/domain/similarity/sentence_blocks.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;


// Builds a block with one run that fills both spans, so its extent equals its spans unless a test
// replaces the runs. A total of 0 stands for "same as maxAnchor".
SentenceTierBlock Block(const char* tier, int maxAnchor, RuneSpan a, RuneSpan b, int total = 0) {
  SentenceTierBlock blk;
  blk.Tier = tier;
  blk.Reason = std::string("anchor:") + std::to_string(maxAnchor);
  blk.MaxAnchor = maxAnchor;
  blk.AnchorTotal = total == 0 ? maxAnchor : total;
  blk.SpanA = a;
  blk.SpanB = b;
  blk.AnchorRuns.push_back({a.Start, a.End, b.Start, b.End});
  return blk;
}

// Shows only spans and tier, with a space after each block, hence the trailing space in the
// expected strings. Anchors do not appear, so the cases tell winners apart by their B spans.
std::string Spans(const std::vector<SentenceTierBlock>& blocks) {
  std::string s;
  for (const SentenceTierBlock& b : blocks) {
    s += "A" + std::to_string(b.SpanA.Start) + "-" + std::to_string(b.SpanA.End) + "/B" + std::to_string(b.SpanB.Start) +
         "-" + std::to_string(b.SpanB.End) + ":" + b.Tier + " ";
  }
  return s;
}

TEST(SentenceSpansTest, PiecesLocatedInOrder) {
  EXPECT_TRUE(cleanSentenceSpans(U"").empty());
  // Nine runes without an end mark give one sentence that covers the whole text.
  EXPECT_EQ(cleanSentenceSpans(U"没有句末标点的段落"), (std::vector<RuneSpan>{{0, 9}}));
  // The two-rune rest after the last end mark is a sentence of its own.
  EXPECT_EQ(cleanSentenceSpans(U"第一句。第二句！第三"), (std::vector<RuneSpan>{{0, 4}, {4, 8}, {8, 10}}));
}

// In the fourth case red 30 takes A0-10 and B0-10. Red 29 then fails on the B sentence but leaves
// A10-20 free, so blue 9 can still have it.
TEST(OccupationTest, EachSentenceInOneBlockBestFirst) {
  struct Case {
    const char* name;
    std::vector<SentenceTierBlock> in;
    const char* want;
  } cases[] = {
      {"higher tier wins the A sentence",
       {Block("blue", 20, {0, 10}, {0, 10}), Block("orange", 14, {0, 10}, {10, 20})},
       "A0-10/B10-20:orange "},
      {"then the larger anchor",
       {Block("orange", 14, {0, 10}, {0, 10}), Block("orange", 16, {0, 10}, {10, 20})},
       "A0-10/B10-20:orange "},
      {"then the earlier B sentence; the loser goes though its B sentence is free",
       {Block("orange", 14, {0, 10}, {10, 20}), Block("orange", 14, {0, 10}, {0, 10})},
       "A0-10/B0-10:orange "},
      {"a B sentence is taken once too",
       {Block("red", 30, {0, 10}, {0, 10}), Block("red", 29, {10, 20}, {0, 10}), Block("blue", 9, {10, 20}, {10, 20})},
       "A0-10/B0-10:red A10-20/B10-20:blue "},
      {"kept blocks in A order", {Block("blue", 9, {10, 20}, {0, 5}), Block("red", 40, {0, 10}, {5, 9})},
       "A0-10/B5-9:red A10-20/B0-5:blue "},
  };
  for (auto& c : cases) EXPECT_EQ(Spans(occupySentenceBlocks(c.in)), c.want) << c.name;
}

TEST(JoinTest, IdenticalAdjacentSentencePairsJoin) {
  // Sentences of A: s0 s1 s2 s3; of B: x s1 s2 s3' where s3' == s3 too, and a
  // B text where another sentence lies between s1 and s2.
  const std::u32string s1 = U"甲乙丙丁戊己。", s2 = U"庚辛壬癸子丑。", s3 = U"寅卯辰巳午未。";
  // The first sentences differ in length, 5 runes against 7, so equal sentences lie at different
  // offsets: s1 is {5,12} in A and {7,14} in B.
  const std::u32string a = U"天地玄黄。" + s1 + s2 + s3;
  const std::u32string b = U"宇宙洪荒日月。" + s1 + s2 + s3;
  const std::vector<RuneSpan> sa = cleanSentenceSpans(a), sb = cleanSentenceSpans(b);
  // The counts are asserted because the spans are indexed up to 3 below.
  ASSERT_EQ(sa.size(), 4u);
  ASSERT_EQ(sb.size(), 4u);
  std::vector<SentenceTierBlock> blocks{Block("blue", 6, sa[1], sb[1]), Block("orange", 13, sa[2], sb[2], 13),
                                        Block("blue", 6, sa[3], sb[3])};
  const std::vector<SentenceTierBlock> joined = joinExactAdjacentSentenceBlocks(blocks, sa, sb, a, b);
  // The third block joins only if it is compared with the second sentence pair and not with the
  // span already merged.
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].SpanA, (RuneSpan{sa[1].Start, sa[3].End}));
  EXPECT_EQ(joined[0].SpanB, (RuneSpan{sb[1].Start, sb[3].End}));
  // 6 + 13 + 6, while MaxAnchor stays the largest single value.
  EXPECT_EQ(joined[0].AnchorTotal, 25);
  EXPECT_EQ(joined[0].MaxAnchor, 13);
  EXPECT_EQ(joined[0].Tier, "orange");
  EXPECT_EQ(joined[0].Reason, "anchor:13");
  // The runs are appended one after the other; touching runs are not fused into one.
  EXPECT_EQ(joined[0].AnchorRuns.size(), 3u);

  // Not adjacent in B.
  const std::u32string b2 = U"宇宙洪荒日月。" + s1 + U"盈昃辰宿列张。" + s2;
  const std::vector<RuneSpan> sb2 = cleanSentenceSpans(b2);
  ASSERT_EQ(sb2.size(), 4u);
  const std::vector<SentenceTierBlock> apart = joinExactAdjacentSentenceBlocks(
      {Block("blue", 6, sa[1], sb2[1]), Block("blue", 6, sa[2], sb2[3])}, sa, sb2, a, b2);
  // The A sentences are neighbours, but s2 is the fourth sentence of b2, two after s1, so the
  // blocks stay apart.
  EXPECT_EQ(apart.size(), 2u);
}

// Through the whole sentence scope: A and B share two identical neighbouring
// sentences among different ones, which is too little of either paragraph.
TEST(SentenceScopeTest, JoinedBlockAndItsStoredForm) {
  // Each shared sentence has 11 runes with its full stop. Together they are 22 of the 61 runes of
  // A and of the 67 of B.
  const std::string s1 = HanRun(0x4E00, 10) + "。", s2 = HanRun(0x4F00, 10) + "。";
  const std::string a = HanRun(0x5000, 12) + "。" + s1 + s2 + HanRun(0x5100, 12) + "。" + HanRun(0x5200, 12) + "。";
  const std::string b = HanRun(0x6000, 14) + "。" + s1 + s2 + HanRun(0x6100, 14) + "。" + HanRun(0x6200, 14) + "。";
  const auto ev = ScorePairAnchorsForDiag(8, a, b, false, false);
  ASSERT_NE(ev, nullptr);
  EXPECT_TRUE(ev->SentenceScoped);
  // Each shared sentence gives a block of its own, and joining makes them one.
  ASSERT_EQ(ev->SentenceBlocks.size(), 1u);
  EXPECT_EQ(ev->Tier, "blue");
  // The reason remains that of a single sentence, 10 runes without the full stop, although the
  // joined total is 20.
  EXPECT_EQ(ev->Reason, "anchor:10");
  EXPECT_EQ(ev->AnchorTotal, 20);
  EXPECT_EQ(ev->MaxAnchor, 20);  // the paragraph's run crosses both sentences
  EXPECT_FALSE(ev->DiffStruct().empty());
  // A's first sentence takes 13 runes, so the block runs from 13 to 13 + 11 + 11 = 35; in B it
  // starts after 15 and ends at 37.
  EXPECT_EQ(MarshalSentenceBlocksJSON(ev.get()),
            R"([{"tier":"blue","reason":"anchor:10","startA":13,"endA":35,"startB":15,"endB":37}])");
  EXPECT_EQ(ParseSentenceBlocksJSON(MarshalSentenceBlocksJSON(ev.get())).items, FactsFromAnchorEvidence(ev.get()));
}

TEST(SentenceScopeTest, NoSentencePairReachesMinN) {
  // The shared run crosses a sentence end: each sentence holds too little of it.
  const std::string shared = "一二三四。五六七八";
  const auto ev = ScorePairAnchorsForDiag(8, "子丑寅卯辰巳午未申酉戌亥" + shared + "甲乙丙",
                                          "天地玄黄宇宙洪荒日月" + shared + "盈昃辰宿列张", false, false);
  ASSERT_NE(ev, nullptr);
  EXPECT_TRUE(ev->SentenceScoped);
  // Four runes on each side of the full stop, counted over the paragraph. Cut at the full stop,
  // neither half reaches 8.
  EXPECT_EQ(ev->MaxAnchor, 8);
  // From here on the expected values are the cleared ones, in contrast to MaxAnchor, which keeps
  // the paragraph's value.
  EXPECT_EQ(ev->Tier, "");
  EXPECT_EQ(ev->Reason, "");
  EXPECT_EQ(ev->AnchorTotal, 0);
  EXPECT_TRUE(ev->AnchorRuns.empty());
  EXPECT_TRUE(ev->DiffStruct().empty());
  EXPECT_TRUE(ev->SentenceBlocks.empty());
  EXPECT_EQ(MarshalSentenceBlocksJSON(ev.get()), "[]");
}

TEST(SentenceScopeTest, SliceEdgesCountAsTextEdgesForBlue) {
  // In the paragraph the sentence is glued to Han text on both sides; as a
  // slice its run starts at the slice's first rune and passes.
  const std::string run = HanRun(0x4E00, 9);
  const IndexedCleanPair pair =
      buildIndexedCleanPair(8, "子丑寅" + run + "卯辰巳", "午未申" + run + "酉戌亥", false, false, false);
  // The span starts on the run's first rune but ends three runes after its last, so one touching
  // edge is enough here.
  const RuneSpan spanA{3, 15}, spanB{3, 15};
  const indexedPara sa = sliceIndexedPara(pair.ix, *pair.a, spanA);
  const indexedPara sb = sliceIndexedPara(pair.ix, *pair.b, spanB);
  const auto block = scoreSentencePair(pair.ix, 8, sa, sb, spanA, spanB);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->Tier, "blue");
  // Paragraph offsets again: the run is {0,9} inside each slice, and 3 is added back.
  EXPECT_EQ(block->AnchorRuns, (std::vector<AnchorRun>{{3, 12, 3, 12}}));

  // With the whole paragraph as the slice, the same run lies at 3 to 12 with Han text on both
  // sides, so the blue boundary test refuses it.
  const RuneSpan wideA{0, 15}, wideB{0, 15};
  EXPECT_FALSE(scoreSentencePair(pair.ix, 8, sliceIndexedPara(pair.ix, *pair.a, wideA),
                                 sliceIndexedPara(pair.ix, *pair.b, wideB), wideA, wideB)
                   .has_value());
  // The paragraph has 15 runes, so nothing is left of this span after clipping.
  EXPECT_EQ(sliceIndexedPara(pair.ix, *pair.a, {20, 30}).clen, 0);
}

// A null entry counts as an element, while a string, a fraction or a number too large for int in
// an offset makes the whole list invalid.
TEST(StoredFormsTest, ParseSentenceBlocksJSON) {
  struct Case {
    const char* text;
    bool valid;
    size_t count;
  } cases[] = {
      {"", false, 0},
      {"  \n", false, 0},
      {"[]", true, 0},
      {" null ", true, 0},
      {R"([{"tier":"red","reason":"anchor:30","startA":0,"endA":30,"startB":2,"endB":32,"extra":[1,{}]}])", true, 1},
      {R"([{"tier":"blue","startA":1,"endA":9,"startB":1,"endB":9},null])", true, 2},
      {"{}", false, 0},
      {"[1]", false, 0},
      {R"([{"startA":"3"}])", false, 0},
      {R"([{"startA":1.5}])", false, 0},
      {R"([{"startA":99999999999}])", false, 0},
      {R"([{"tier":"red")", false, 0},
      {"[]x", false, 0},
      {"\xFF[]", false, 0},
  };
  for (const Case& c : cases) {
    const ParsedList<SentenceBlockFact> got = ParseSentenceBlocksJSON(c.text);
    EXPECT_EQ(got.valid, c.valid) << c.text;
    // Rejected texts must leave no items behind, so their expected count is 0 as well.
    EXPECT_EQ(got.items.size(), c.count) << c.text;
  }
  // Index 4 is the case with the unknown "extra" key; a case inserted before it would shift this
  // index.
  const auto extra = ParseSentenceBlocksJSON(cases[4].text);
  EXPECT_EQ(extra.items[0], (SentenceBlockFact{"red", "anchor:30", 0, 30, 2, 32}));
}

TEST(StoredFormsTest, WrittenByteForByte) {
  AnchorEvidence ev;
  ev.SentenceScoped = true;
  SentenceTierBlock blk = Block("red", 30, {0, 40}, {5, 45});
  // Two runs narrower than the spans: the stored extent is 2 to 35 and 7 to 40, not the sentence's
  // 0 to 40 and 5 to 45.
  blk.AnchorRuns = {{2, 20, 7, 25}, {22, 35, 27, 40}};
  ev.SentenceBlocks.push_back(blk);
  SentenceTierBlock noRuns = Block("blue", 9, {40, 50}, {45, 55});
  noRuns.AnchorRuns.clear();  // no valid extent: skipped, positions follow the valid blocks
  ev.SentenceBlocks.push_back(noRuns);
  SentenceTierBlock noReason = Block("orange", 14, {50, 60}, {55, 65});
  noReason.Reason.clear();
  ev.SentenceBlocks.push_back(noReason);
  EXPECT_EQ(MarshalSentenceBlocksJSON(&ev),
            R"([{"tier":"red","reason":"anchor:30","startA":2,"endA":35,"startB":7,"endB":40},)"
            R"({"tier":"orange","startA":50,"endA":60,"startB":55,"endB":65}])");
  // The blocks are still there; the flag alone decides that they yield no facts.
  ev.SentenceScoped = false;
  EXPECT_EQ(MarshalSentenceBlocksJSON(&ev), "[]");
  EXPECT_EQ(MarshalSentenceBlocksJSON(nullptr), "[]");
  EXPECT_EQ(MarshalDiffStructJSON({}), "[]");
  // Spans that are empty on one side are written like the others, unlike block extents, which are
  // dropped when empty.
  EXPECT_EQ(MarshalDiffStructJSON({{1, 2, 1, 1}, {5, 5, 4, 6}}),
            R"([{"startA":1,"endA":2,"startB":1,"endB":1},{"startA":5,"endA":5,"startB":4,"endB":6}])");
}

TEST(StoredFormsTest, ReadersFallBackOnlyWhenNotValid) {
  const std::string a = "投标人应当按时递交投标文件", b = "投标人必须按时递交投标文件";
  // The texts differ in runes 3 and 4, 应当 against 必须, which gives {3,5} on both sides.
  const std::vector<DiffSpan> fresh{{3, 5, 3, 5}};
  EXPECT_EQ(DiffSpansOrRecompute("", a, b), fresh);
  EXPECT_EQ(DiffSpansOrRecompute("[{\"startA\":", a, b), fresh);
  // The texts do differ, yet a stored "[]" is believed.
  EXPECT_TRUE(DiffSpansOrRecompute("[]", a, b).empty());
  // A span the two texts would not produce, which proves that the stored list was used.
  EXPECT_EQ(DiffSpansOrRecompute(R"([{"startA":0,"endA":1,"startB":0,"endB":1}])", a, b),
            (std::vector<DiffSpan>{{0, 1, 0, 1}}));

  EXPECT_TRUE(SentenceBlockFactsOrRecompute("[]", 8, a, b).empty());
  // The missing reason reads as an empty string.
  EXPECT_EQ(SentenceBlockFactsOrRecompute(R"([{"tier":"red","startA":1,"endA":2,"startB":3,"endB":4}])", 8, a, b),
            (std::vector<SentenceBlockFact>{{"red", "", 1, 2, 3, 4}}));
  // A damaged column is recomputed; this pair is not sentence-scoped, so no facts.
  EXPECT_TRUE(SentenceBlockFactsOrRecompute("[{", 8, a, b).empty());
}

}  // namespace
}  // namespace tendra::similarity
