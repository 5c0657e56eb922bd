/*
 * Pins down which paragraphs of two texts are paired, in what order and with what evidence. The
 * tests build paragraphs from synthetic Han runs, index them, run a collector and reduce the
 * result to pairs of paragraph indexes. Main matches come from equal-level headings or anchored
 * body text, hints from overlapping winnowing sets, and a separate fallback looks for hints
 * without the index. The winnowing maps hold pointers to sets owned by each test, so those sets
 * must live until the last collecting call. Several tests repeat a run with more threads, since
 * the result must not depend on their number.
 */
#include "backend/domain/similarity/candidates.h"

#include <gtest/gtest.h>

#include <tuple>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// The index given here is what matches report and what the winnowing maps are keyed by; it need
// not equal the position in the vector. Level 0 makes a body paragraph, a level above 0 a heading.
normalize::Paragraph Para(int index, std::string text, int headingLevel = 0) {
  normalize::Paragraph p;
  p.Index = index;
  p.Text = std::move(text);
  p.IsHeading = headingLevel > 0;
  p.HeadingLevel = headingLevel;
  return p;
}

// Holds the inputs of one collection and the index built from them. Tests fill the paragraphs, the
// maps and fields such as threads or ngramThreshold first, then call Collect, which leaves those
// two settings as they are.
struct Fixture {
  std::vector<normalize::Paragraph> a;
  std::vector<normalize::Paragraph> b;
  std::unique_ptr<InvertedIndex> ix;
  CleanTextCache cache;
  WinnowMap winA;
  WinnowMap winB;
  CollectInputs in;

  CollectedMatches Collect(bool exhaustive = false, bool fingerprints = false) {
    IndexOptions o;
    o.MinOverlapRunes = 8;
    // The index is rebuilt on each call, so its Stats describe the latest run alone: a second run
    // that scores 9 pairs reads 9, not 9 plus the earlier ones. The text cache does live on
    // between runs.
    ix = std::move(*BuildInvertedIndexContext({}, a, b, o));
    in.cache = &cache;
    in.winnowA = &winA;
    in.winnowB = &winB;
    in.haveFingerprints = fingerprints;
    in.exhaustive = exhaustive;
    return collectParagraphMatches({}, a, b, *ix, in);
  }
};

// Keeps the order of the matches, so comparing with a PairList checks the sorting as well as the
// membership.
std::vector<std::pair<int, int>> Pairs(const std::vector<SegmentMatch>& ms) {
  std::vector<std::pair<int, int>> out;
  for (const SegmentMatch& m : ms) out.emplace_back(m.SegAIndex, m.SegBIndex);
  return out;
}
using PairList = std::vector<std::pair<int, int>>;

TEST(CollectMatchesTest, HeadingsMeetOnlyHeadingsOfTheirLevel) {
  const std::string title = "2.1 企业资质证明文件";
  Fixture f;
  f.a = {Para(0, title, 2)};
  f.b = {Para(0, title, 1), Para(1, title), Para(2, title, 2)};
  // Exhaustive mode puts the level 1 heading and the body paragraph to the test too, so their
  // absence shows that they were refused and not merely missed by the index.
  const CollectedMatches c = f.Collect(true);
  EXPECT_EQ(Pairs(c.main), (PairList{{0, 2}}));
  ASSERT_EQ(c.main.size(), 1u);
  EXPECT_TRUE(c.main[0].IsHeadingMatch);
  EXPECT_EQ(c.main[0].HeadingLevelA, 2);
  EXPECT_DOUBLE_EQ(c.main[0].Score, 1.0);
}

TEST(CollectMatchesTest, HeadingsBelowTheNgramThresholdGiveNothing) {
  Fixture f;
  f.a = {Para(0, "第三章 施工组织设计方案", 1)};
  f.b = {Para(0, "第三章 施工组织设计说明", 1)};
  // The threshold is derived from the pair's own score, so the test holds whatever number the
  // scorer gives for two titles that differ in their last two runes.
  const ParagraphScore s = compareParagraphScoreCached(f.a[0].Text, f.b[0].Text, false, nullptr, 0.25);
  ASSERT_TRUE(s.ok);
  f.in.ngramThreshold = s.score + 0.02;
  CollectedMatches c = f.Collect(false, true);
  EXPECT_TRUE(c.main.empty());
  EXPECT_TRUE(c.hints.empty());
  // A score equal to the threshold is accepted, so the bound is inclusive; 0.02 above the score
  // was enough to refuse the pair.
  f.in.ngramThreshold = s.score;
  c = f.Collect();
  EXPECT_EQ(c.main.size(), 1u);
}

// Boilerplate recurs: each occurrence of a text pair is its own match with its
// own evidence (found once for the texts), counted in the statistics, while a
// pair whose text differs by one rune gets evidence of its own.
TEST(CollectMatchesTest, RecurringTextsShareTheirWorkNotTheirEvidence) {
  const std::string x = HanRun(0x4E00, 40);
  const std::string edited = HanRun(0x4E00, 39) + "丁";
  for (int threads : {1, 4}) {
    Fixture f;
    f.a = {Para(0, x), Para(1, HanRun(0x6000, 30)), Para(2, x), Para(3, edited)};
    f.b = {Para(0, x), Para(1, HanRun(0x7000, 30)), Para(2, x)};
    f.in.threads = threads;
    const CollectedMatches c = f.Collect();
    // A paragraphs 0, 2 and 3 each meet B paragraphs 0 and 2, which gives 3 x 2 = 6 matches from
    // only two distinct text pairs. The statistics below count the six occurrences, not the two
    // texts.
    ASSERT_EQ(Pairs(c.main), (PairList{{0, 0}, {0, 2}, {2, 0}, {2, 2}, {3, 0}, {3, 2}})) << threads;
    EXPECT_EQ(f.ix->Stats.MainScoredPairs, 6) << threads;
    EXPECT_EQ(f.ix->Stats.MainAcceptedPairs, 6) << threads;
    EXPECT_EQ(f.ix->Stats.Candidates, 6) << threads;
    for (const SegmentMatch& m : c.main) ASSERT_TRUE(m.AnchorEvidence) << threads;
    // Position 0 is the identical pair {0, 0}; positions 4 and 5 are {3, 0} and {3, 2}, the two
    // occurrences of the edited text.
    EXPECT_DOUBLE_EQ(c.main[0].AnchorEvidence->Coverage, 1.0);
    EXPECT_LT(c.main[4].AnchorEvidence->Coverage, 1.0);
    EXPECT_TRUE(c.main[0].AnchorEvidence->DiffStruct().empty());
    EXPECT_FALSE(c.main[4].AnchorEvidence->DiffStruct().empty());
    // The two occurrences start with equal differences, so whatever separates them after the
    // clearing below comes from separate ownership.
    EXPECT_EQ(c.main[4].AnchorEvidence->DiffStruct(), c.main[5].AnchorEvidence->DiffStruct());
    // A later stage may change one match's evidence; its recurrences keep theirs.
    c.main[4].AnchorEvidence->ClearDiffStruct();
    EXPECT_FALSE(c.main[5].AnchorEvidence->DiffStruct().empty()) << threads;
  }
}

// The occurrences of one text pair are cells of one content; a text that
// cleans to the same form but reads differently, or a paragraph of the same
// text with another winnowing set, is no occurrence of it.
TEST(CollectMatchesTest, RecurringTextPairsAreCellsOfOneContent) {
  const std::string x = HanRun(0x4E00, 40);
  const std::string hinted = HanRun(0x5000, 30);
  // The copies hold equal hashes at other addresses, so paragraphs 1 and 4 count as the same only
  // if sets are compared by value and not by pointer.
  const fingerprint::HashSet near{1, 2, 3, 4};
  const fingerprint::HashSet nearCopy{1, 2, 3, 4};
  const fingerprint::HashSet far{1, 20, 30, 40, 50, 60, 70, 80, 90};
  const fingerprint::HashSet partner{1, 2, 3, 9};  // J = 3 / 5 with near, 1 / 12 with far
  const fingerprint::HashSet partnerCopy{1, 2, 3, 9};
  const fingerprint::HashSet unrelated{100, 101, 102};
  for (int threads : {1, 4}) {
    Fixture f;
    f.a = {Para(0, x), Para(1, hinted), Para(2, x), Para(3, x + " "), Para(4, hinted), Para(5, hinted)};
    f.b = {Para(0, x), Para(1, HanRun(0x6000, 30)), Para(2, x), Para(3, HanRun(0x6100, 30)),
           Para(4, HanRun(0x6200, 30))};
    f.winA = {{1, &near}, {4, &nearCopy}, {5, &far}};
    f.winB = {{1, &partner}, {3, &partnerCopy}, {4, &unrelated}};
    f.in.threads = threads;
    // Built by hand instead of through Collect, because the cell form of the collector is called
    // here and its result is later compared with the match form on the same index and inputs.
    IndexOptions o;
    o.MinOverlapRunes = 8;
    f.ix = std::move(*BuildInvertedIndexContext({}, f.a, f.b, o));
    f.in.cache = &f.cache;
    f.in.winnowA = &f.winA;
    f.in.winnowB = &f.winB;
    f.in.haveFingerprints = true;
    f.in.exhaustive = true;
    const CollectedCells c = collectParagraphMatchCells({}, f.a, f.b, *f.ix, f.in);
    std::vector<std::tuple<int, int, uint32_t>> cells;
    for (const MatchCell& m : c.main.cells) cells.emplace_back(m.a, m.b, m.content);
    // The third number is the content shared by the cells: 0 for the pair of equal texts, 1 for
    // the text with a trailing blank. Paragraph 3 of A therefore pairs with the same partners but
    // keeps a content of its own.
    EXPECT_EQ(cells, (std::vector<std::tuple<int, int, uint32_t>>{
                         {0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {2, 2, 0}, {3, 0, 1}, {3, 2, 1}}))
        << threads;
    ASSERT_EQ(c.main.contents.size(), 2u);
    EXPECT_EQ(c.main.contents[1].TextA, x + " ");
    // A paragraph 5 has the text of 1 and 4 yet no hint, because its own set gives just 1 / 12.
    // Reusing the result of the equal text alone would wrongly add {5, 1} and {5, 3}.
    EXPECT_EQ(Pairs(c.hints), (PairList{{1, 1}, {1, 3}, {4, 1}, {4, 3}})) << threads;
    EXPECT_EQ(Pairs(c.main.Expand()), Pairs(collectParagraphMatches({}, f.a, f.b, *f.ix, f.in).main));
  }
}

TEST(CollectMatchesTest, BodyPairsOnAnchorsThenOnWinnowing) {
  const std::string copied = HanRun(0x4E00, 40);
  Fixture f;
  f.a = {Para(0, copied), Para(1, HanRun(0x5000, 30)), Para(2, HanRun(0x5100, 30))};
  f.b = {Para(0, HanRun(0x6000, 30)), Para(1, copied + "。"), Para(2, HanRun(0x6100, 30))};
  const fingerprint::HashSet sa{1, 2, 3, 4, 5};
  const fingerprint::HashSet sb{4, 5, 6, 7, 8};                     // J = 2 / 8 = 0.25
  const fingerprint::HashSet sa2{11, 12, 13, 14, 15, 16, 17, 18, 19};
  const fingerprint::HashSet sb2{17, 18, 19, 20, 21, 22, 23, 24, 25, 26};  // J = 3 / 16 = 0.1875
  // The copied paragraphs, 0 in A and 1 in B, have no sets, so their main match can rest on
  // anchors only.
  f.winA = {{1, &sa}, {2, &sa2}};
  f.winB = {{0, &sb}, {2, &sb2}};

  CollectedMatches c = f.Collect(false, true);
  EXPECT_EQ(Pairs(c.main), (PairList{{0, 1}}));
  ASSERT_EQ(c.main.size(), 1u);
  EXPECT_TRUE(c.main[0].IsDualEvidence);
  EXPECT_EQ(c.main[0].EvidenceTier, "red");
  EXPECT_DOUBLE_EQ(c.main[0].Score, c.main[0].AnchorEvidence->Coverage);
  EXPECT_TRUE(c.hints.empty()) << "unrelated paragraphs are no index candidates";
  EXPECT_EQ(f.ix->Stats.MainScoredPairs, 1);
  EXPECT_EQ(f.ix->Stats.MainAcceptedPairs, 1);

  // Exhaustively every pair is examined: the 0.25 pair becomes a hint, the
  // 0.1875 pair is dropped, and nothing unanchored becomes a main match.
  c = f.Collect(true, true);
  EXPECT_EQ(Pairs(c.main), (PairList{{0, 1}}));
  EXPECT_EQ(Pairs(c.hints), (PairList{{1, 0}}));
  ASSERT_EQ(c.hints.size(), 1u);
  EXPECT_DOUBLE_EQ(c.hints[0].WinnowScore, 0.25);
  // Three A paragraphs by three B paragraphs are 9 scored pairs, against the single index
  // candidate of the first run.
  EXPECT_EQ(f.ix->Stats.MainScoredPairs, 9);
  // Without fingerprints there are no hints.
  c = f.Collect(true, false);
  EXPECT_TRUE(c.hints.empty());

  // The fallback finds the 0.25 pair although it never was a candidate, and
  // never repeats a main match.
  const std::vector<SegmentMatch> fallback = collectWinnowHintFallback({}, f.a, f.b, f.winA, 0.2, f.winB, {});
  EXPECT_EQ(Pairs(fallback), (PairList{{1, 0}}));
  // The two indexes are all that is set on this match, and they are enough to keep the pair out of
  // the fallback.
  SegmentMatch main;
  main.SegAIndex = 1;
  main.SegBIndex = 0;
  EXPECT_TRUE(collectWinnowHintFallback({}, f.a, f.b, f.winA, 0.2, f.winB, std::vector<SegmentMatch>{main}).empty());
  EXPECT_TRUE(collectWinnowHintFallback({}, f.a, f.b, {}, 0.2, f.winB, {}).empty());
}

TEST(CollectMatchesTest, FallbackHintsOfOneParagraphInBOrder) {
  std::vector<normalize::Paragraph> a{Para(0, HanRun(0x4E00, 30))};
  std::vector<normalize::Paragraph> b;
  const fingerprint::HashSet sa{1, 2, 3, 4};
  std::vector<fingerprint::HashSet> sets;
  // Each set shares 1 and 2 with sa, so J = 2 / 5 = 0.4 for all six: they pass 0.2 and tie, which
  // leaves the order to the paragraph index.
  for (int i = 0; i < 6; ++i) sets.push_back(fingerprint::HashSet{1, 2, static_cast<uint64_t>(100 + i)});
  WinnowMap wa{{0, &sa}};
  WinnowMap wb;
  // The paragraphs go in shuffled, so the expected ascending pairs cannot come from the order of
  // the vector.
  for (int i : {5, 3, 0, 4, 1, 2}) {
    b.push_back(Para(i, HanRun(0x5000 + 100 * i, 30)));
    wb[i] = &sets[static_cast<size_t>(i)];
  }
  const std::vector<SegmentMatch> hints = collectWinnowHintFallback({}, a, b, wa, 0.2, wb, {});
  EXPECT_EQ(Pairs(hints), (PairList{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
}

// A paragraph whose winnowing set equals another's shares its partners, but a
// main match of the one takes nothing from the other.
TEST(CollectMatchesTest, FallbackPartnersOfEqualSetsKeepTheirOwnMainMatches) {
  std::vector<normalize::Paragraph> a{Para(0, HanRun(0x4E00, 30)), Para(1, HanRun(0x4E00, 30)),
                                      Para(2, HanRun(0x4F00, 30))};
  std::vector<normalize::Paragraph> b{Para(0, HanRun(0x5000, 30))};
  const fingerprint::HashSet s{1, 2, 3, 4};
  const fingerprint::HashSet twin{1, 2, 3, 4};
  const fingerprint::HashSet other{4, 10, 11, 12, 13, 14, 15};
  const fingerprint::HashSet sb{1, 2, 3, 5};
  const WinnowMap wa{{0, &s}, {1, &twin}, {2, &other}};
  const WinnowMap wb{{0, &sb}};
  // The cell names A paragraph 0 and B paragraph 0 as matched already. Paragraph 1 has an equal
  // set, J = 3 / 5 with sb, and must still get its hint; paragraph 2 shares no hash with sb and
  // never appears.
  const std::vector<MatchCell> main{{0, 0, 0}};
  const std::vector<SegmentMatch> hints = collectWinnowHintFallbackOfCells({}, a, b, wa, 0.2, wb, main);
  EXPECT_EQ(Pairs(hints), (PairList{{1, 0}}));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_DOUBLE_EQ(hints[0].WinnowScore, fingerprint::WinnowJaccard(twin, sb));
  EXPECT_EQ(Pairs(collectWinnowHintFallbackOfCells({}, a, b, wa, 0.2, wb, {})), (PairList{{0, 0}, {1, 0}}));
}

// Spread over threads, the fallback gives the single thread's hints in the
// same order: A paragraphs in runs across threads, each meeting several B
// paragraphs through shared and private hashes, some excluded.
TEST(CollectMatchesTest, FallbackHintsAreTheSameOnAnyNumberOfThreads) {
  std::vector<normalize::Paragraph> a, b;
  std::vector<fingerprint::HashSet> setsA, setsB;
  // The maps store addresses of the vector elements, so the capacity must be there before the
  // first push_back; a reallocation would leave the earlier pointers dangling.
  setsA.reserve(200);
  setsB.reserve(60);
  WinnowMap wa, wb;
  for (int i = 0; i < 200; ++i) {
    a.push_back(Para(i, HanRun(0x4E00 + 7 * i, 30)));
    a.back().Excluded = i % 17 == 0;
    const uint64_t g = static_cast<uint64_t>(i % 12);
    // An A set has three shared hashes and a private one, a B set two shared and a private one.
    // When B starts at g or g + 1, J = 2 / 5 = 0.4 and passes; with one shared hash it is 1 / 6
    // and fails.
    setsA.push_back(fingerprint::HashSet{g, g + 1, g + 2, 1000 + static_cast<uint64_t>(i)});
    wa[i] = &setsA.back();
  }
  for (int j = 0; j < 60; ++j) {
    // B indexes run down from 500 while positions run up, so ordering by position and ordering by
    // index give different results.
    b.push_back(Para(500 - j, HanRun(0x6000 + 9 * j, 30)));
    const uint64_t g = static_cast<uint64_t>(j % 14);
    setsB.push_back(fingerprint::HashSet{g, g + 1, 2000 + static_cast<uint64_t>(j)});
    wb[500 - j] = &setsB.back();
  }
  const std::vector<SegmentMatch> one = collectWinnowHintFallback({}, a, b, wa, 0.2, wb, {}, 1);
  // Makes sure that the reference run has plenty of hints; two empty lists would compare equal and
  // prove nothing.
  ASSERT_GT(one.size(), 100u);
  // 200 paragraphs do not divide evenly by 7, so uneven shares are covered along with the even
  // split in two.
  for (int threads : {2, 7}) {
    const std::vector<SegmentMatch> many = collectWinnowHintFallback({}, a, b, wa, 0.2, wb, {}, threads);
    EXPECT_EQ(Pairs(many), Pairs(one)) << threads << " threads";
  }
}

TEST(CollectMatchesTest, CancellationStopsCollection) {
  Fixture f;
  f.a = {Para(0, HanRun(0x4E00, 40))};
  f.b = {Para(0, HanRun(0x4E00, 40))};
  IndexOptions o;
  // The index is built with a token that is never stopped, so it is complete and the empty result
  // below is due to the cancelled collection alone.
  f.ix = std::move(*BuildInvertedIndexContext({}, f.a, f.b, o));
  std::stop_source stop;
  stop.request_stop();
  f.in.cache = &f.cache;
  EXPECT_TRUE(collectParagraphMatches(stop.get_token(), f.a, f.b, *f.ix, f.in).main.empty());
  // The same map serves both sides, so the sets are equal and J = 1; without the stop this pair
  // would be a hint.
  const fingerprint::HashSet s{1, 2};
  const WinnowMap w{{0, &s}};
  EXPECT_TRUE(collectWinnowHintFallback(stop.get_token(), f.a, f.b, w, 0.2, w, {}).empty());
}

}  // namespace
}  // namespace tendra::similarity
