#include "backend/domain/similarity/anchor_fact.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend/base/utf8.h"

namespace tendra::similarity {
namespace {

std::u32string R(std::string_view s) { return utf8::ToRunes(s); }

// n distinct Han runes starting at code point base (every rune differs from
// the runes of any other block made with a base at least n apart).
std::string HanBlock(char32_t base, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) utf8::AppendRune(s, base + static_cast<char32_t>(i));
  return s;
}

// Two 8-rune Han texts with no rune in common whose rolling hashes are equal:
// the difference polynomial is (x - 131)(x^6 + ... + 1), which vanishes at the
// base.
std::pair<std::string, std::string> CollidingWindows() {
  std::u32string b;
  for (int i = 0; i < 8; ++i) b.push_back(0x5000 + static_cast<char32_t>(7 * i));
  std::u32string a = b;
  a[0] += 1;
  for (int i = 1; i < 7; ++i) a[static_cast<size_t>(i)] -= 130;
  a[7] -= 131;
  return {utf8::FromRunes(a), utf8::FromRunes(b)};
}

TEST(EffectiveRunesTest, CountsHanLongLatinStretchesAndLongDigitRuns) {
  const struct {
    const char* text;
    int eff;
  } cases[] = {
      {"合同金额为人民币", 8},
      {"the quick brown fox jumps", 0},                // five words count nothing
      {"the quick brown fox jumps over", 25},          // six words count their letters
      {"the, quick; brown-fox jumps (over)", 25},      // punctuation inside the stretch is passed over
      {"a b c d e f g h", 0},                          // single letters are no words
      {"x the quick brown fox jumps", 0},              // the single letter does not make a sixth word
      {"2024年", 1},                                   // four digits count nothing
      {"12345678", 8},
      {"１２３４５６", 6},                              // full-width digits are decimal digits
      {"12345", 0},
      {"ISO quality management system of company 9001", 35},
      {"the quick brown 年 fox jumps over", 1},        // a Han character ends the stretch
      {"the quick brown fox jumps over\xEF\xBC\x8C", 25},
      {"，。、——", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(anchorEffectiveRunes(R(c.text)), c.eff) << c.text;
}

TEST(EffectiveRunesTest, StretchAndDigitHelpersReportWhereTheyEnd) {
  const std::u32string t = R("ab cd e 12345年");
  const LatinStretch s = consumeASCIILetterRun(t, 0);
  EXPECT_EQ(s.words, 2);
  EXPECT_EQ(s.letters, 4);
  EXPECT_EQ(s.end, 8);  // at the first digit
  const DigitSegment d = consumeDigitSegment(t, 8);
  EXPECT_EQ(d.digits, 5);
  EXPECT_EQ(d.end, 13);
}

TEST(EffectiveFilterTest, KeepsRunsReachingMinNOnSideAOnly) {
  const std::u32string a = R("甲乙丙丁戊己庚辛 the quick brown fox jumps 12345678");
  const std::vector<AnchorRun> runs{
      {0, 8, 0, 8},     // eight Han: 8
      {9, 34, 9, 34},   // five words: 0
      {35, 43, 35, 43}, // eight digits: 8
      {0, 4, 0, 40},    // long on B, four Han on A: 4
      {40, 99, 0, 5},   // past the end of A: dropped
      {5, 5, 0, 3},     // empty: dropped
  };
  const EffectiveRuns e = filterAnchorRunsByEffective(runs, a, 8);
  EXPECT_EQ(e.kept, (std::vector<AnchorRun>{runs[0], runs[2]}));
  EXPECT_EQ(e.eff, (std::vector<int>{8, 8}));
  EXPECT_EQ(e.maxEff, 8);
  EXPECT_EQ(e.sumEff, 16);
  // minN below 1 counts as 1.
  EXPECT_EQ(filterAnchorRunsByEffective(runs, a, 0).kept.size(), 3u);
}

TEST(AnchorFactTest, TextsShorterThanTheWindowGiveNoFactEvenWhenIdentical) {
  EXPECT_FALSE(computePairMainAnchorFact(8, "七个字不够长啊", "七个字不够长啊", false, false).has_value());
  EXPECT_FALSE(computePairMainAnchorFact(8, "", "", false, false).has_value());
  const std::string invalid(12, '\xFF');
  EXPECT_FALSE(computePairMainAnchorFact(8, invalid, invalid, false, false).has_value());
}

TEST(AnchorFactTest, InvalidBytesAreDroppedAsTheCompareFormDropsThem) {
  auto f = computePairMainAnchorFact(8, "甲乙\xFF丙丁戊\xC3己庚辛", "甲乙丙丁戊己庚辛", false, false);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->exact);
  EXPECT_EQ(f->a->clean, "甲乙丙丁戊己庚辛");
  EXPECT_EQ(f->maxEff, 8);
}

TEST(AnchorFactTest, IdenticalTextsAreExactWhenTheyHaveMinNNonSpaceRunes) {
  auto f = computePairMainAnchorFact(8, "ABC 123甲乙丙丁", "ABC 123甲乙丙丁", false, false);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->exact);
  EXPECT_EQ(f->maxEff, 10);  // letters and digits count too; the blank does not
  EXPECT_EQ(f->sumEff, 10);
  EXPECT_TRUE(f->kept.empty());
  EXPECT_EQ(f->runs, (std::vector<AnchorRun>{{0, 11, 0, 11}}));
  EXPECT_EQ(f->minN, 8);
  EXPECT_EQ(f->blueGate, 8);

  // Identical, but only five non-space runes: the effective filter decides.
  f = computePairMainAnchorFact(8, "a b c d e", "a b c d e", false, false);
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->exact);
  EXPECT_TRUE(f->kept.empty());
  EXPECT_EQ(f->maxEff, 0);
}

TEST(AnchorFactTest, SharedEnglishPhraseNeedsSixWords) {
  const std::string five = "the quick brown fox jumps";
  const std::string six = "the quick brown fox jumps over";
  auto f5 = computePairMainAnchorFact(8, "甲乙" + five + "丙丁", "戊己" + five + "庚辛", false, false);
  ASSERT_TRUE(f5.has_value());
  EXPECT_EQ(f5->runs.size(), 1u);
  EXPECT_TRUE(f5->kept.empty());
  auto f6 = computePairMainAnchorFact(8, "甲乙" + six + "丙丁", "戊己" + six + "庚辛", false, false);
  ASSERT_TRUE(f6.has_value());
  EXPECT_EQ(f6->keptEff, (std::vector<int>{25}));
  EXPECT_EQ(f6->maxEff, 25);
}

TEST(AnchorFactTest, AHashCollisionIsNeverPaired) {
  auto [a, b] = CollidingWindows();
  ASSERT_EQ(makeWinPos(R(a), 8)[0].h, makeWinPos(R(b), 8)[0].h);
  IndexedCleanPair pair = buildIndexedCleanPair(8, a, b, false, false, false);
  EXPECT_FALSE(findLongestSharedMainBlock(8, *pair.a, *pair.b).found);
  EXPECT_TRUE(mergeMainAnchors(pair.ix, *pair.a, *pair.b).empty());
  EXPECT_FALSE(computePairMainAnchorFact(8, a, b, false, false).has_value());
}

TEST(RunMergeTest, AHashCollisionInALongWalkIsCaught) {
  // A = C X D and B = C Y D with X, Y different but hash-equal: a walk over
  // prefix hashes from the start would run through X to the end. The true
  // longest block is D (100 runes), longer than C (92).
  auto [x, y] = CollidingWindows();
  const std::string c = HanBlock(0x6000, 92);
  const std::string d = HanBlock(0x7000, 100);
  IndexedCleanPair p = buildIndexedCleanPair(8, c + x + d, c + y + d, false, false, false);
  const SharedBlock blk = findLongestSharedMainBlock(8, *p.a, *p.b);
  EXPECT_EQ(AnchorRun(blk.startA, blk.endA, blk.startB, blk.endB), AnchorRun(100, 200, 100, 200));
  EXPECT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), (std::vector<AnchorRun>{{0, 92, 0, 92}, {100, 200, 100, 200}}));
}

TEST(RunMergeTest, EqualBlocksSeedByTheSmallerStartInAThenInB) {
  const std::string x = HanBlock(0x4E00, 8);
  const std::string y = HanBlock(0x4F00, 8);
  const std::string z = HanBlock(0x5000, 8);
  const std::string w = HanBlock(0x5100, 8);
  // A = X Y Z against B = Z Y X: X seeds, the greedy pass then pairs Y and its
  // cursor passes Z. Seeding Z instead would pair X and Z.
  IndexedCleanPair p = buildIndexedCleanPair(8, x + y + z, z + y + x, false, false, false);
  const SharedBlock blk = findLongestSharedMainBlock(8, *p.a, *p.b);
  EXPECT_TRUE(blk.found);
  EXPECT_EQ(blk.startA, 0);
  EXPECT_EQ(blk.startB, 16);
  EXPECT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), (std::vector<AnchorRun>{{0, 8, 16, 24}, {8, 16, 8, 16}}));

  // One A block found twice in B: the first occurrence in B seeds.
  p = buildIndexedCleanPair(8, x, x + w + x, false, false, false);
  EXPECT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), (std::vector<AnchorRun>{{0, 8, 0, 8}}));
}

TEST(RunMergeTest, LongestBlockWinsOverEarlierShorterOnes) {
  const std::string x = HanBlock(0x4E00, 9);
  const std::string y = HanBlock(0x4F00, 12);
  IndexedCleanPair p = buildIndexedCleanPair(8, x + y, y + x, false, false, false);
  const SharedBlock blk = findLongestSharedMainBlock(8, *p.a, *p.b);
  EXPECT_EQ(blk.startA, 9);
  EXPECT_EQ(blk.endA, 21);
  EXPECT_EQ(blk.startB, 0);
  EXPECT_EQ(blk.endB, 12);
  // Y seeds; X lies before the cursor only for seeded pairs, which do not move it.
  EXPECT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), (std::vector<AnchorRun>{{0, 9, 12, 21}, {9, 21, 0, 12}}));
}

TEST(RunMergeTest, OverlappingRunIsCutOnSideAAndWeighedThere) {
  // W = 2: A = 甲乙丙丁, B = 甲乙丙 戊 乙丙丁. The seed 甲乙丙 pairs (0,0),(1,1); the
  // greedy pass pairs 丙丁 at (2,5), whose run starts inside the seeded run on A.
  IndexedCleanPair p = buildIndexedCleanPair(2, "甲乙丙丁", "甲乙丙戊乙丙丁", false, false, false);
  const std::vector<AnchorRun> runs = mergeMainAnchors(p.ix, *p.a, *p.b);
  EXPECT_EQ(runs, (std::vector<AnchorRun>{{0, 3, 0, 3}, {3, 4, 5, 7}}));
  auto f = computePairMainAnchorFactFromParas(p.ix, p.a, p.b);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->kept, (std::vector<AnchorRun>{{0, 3, 0, 3}}));  // the cut run weighs 1 on A
  EXPECT_EQ(f->keptEff, (std::vector<int>{3}));
}

TEST(RunMergeTest, WindowLengthFallsBackToTheLengthTheWindowsWereBuiltWith) {
  // A pair index whose options say nothing of the window length: its windows
  // were built 8 long, so runs must be measured with 8.
  const std::string x = HanBlock(0x4E00, 8);
  const std::string y = HanBlock(0x4F00, 8);
  IndexedCleanPair p = buildIndexedCleanPair(0, x + "甲" + y, x + "乙" + y, false, false, false);
  p.ix.opts.WinLen = 0;
  EXPECT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), (std::vector<AnchorRun>{{0, 8, 0, 8}, {9, 17, 9, 17}}));
}

TEST(RunMergeTest, TextsRepeatingOneRuneMakeOneRun) {
  std::string t;
  for (int i = 0; i < 20000; ++i) t += "的";
  auto f = computePairMainAnchorFact(8, t, t + "。", false, false);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->runs, (std::vector<AnchorRun>{{0, 20000, 0, 20000}}));
  EXPECT_EQ(f->maxEff, 20000);
  // B breaks the repetition in its middle: the longest block is its first half.
  IndexedCleanPair p = buildIndexedCleanPair(8, t, t.substr(0, 30000) + "了" + t.substr(0, 30000), false, false, false);
  const SharedBlock blk = findLongestSharedMainBlock(8, *p.a, *p.b);
  EXPECT_EQ(AnchorRun(blk.startA, blk.endA, blk.startB, blk.endB), AnchorRun(0, 10000, 0, 10000));
}

TEST(RunMergeTest, LongIdenticalTextsMakeOneRun) {
  std::string t;
  for (int i = 0; i < 400; ++i) t += HanBlock(0x4E00 + static_cast<char32_t>(i % 50), 10);
  auto f = computePairMainAnchorFact(8, t + "甲", t + "乙", false, false);
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->exact);
  EXPECT_EQ(f->runs, (std::vector<AnchorRun>{{0, 4000, 0, 4000}}));
  EXPECT_EQ(f->maxEff, 4000);
}

// The longest-block search and the greedy pairing written out directly, step
// by step, without the shortcuts of the real code (no skipping of matches
// whose predecessor was extended, no jump over the seeded stretch).
SharedBlock NaiveLongestBlock(int w, const std::u32string& a, const std::u32string& b) {
  SharedBlock best;
  const int na = static_cast<int>(a.size());
  const int nb = static_cast<int>(b.size());
  if (w <= 0 || na < w || nb < w) return best;
  for (int p = 0; p + w <= na; ++p) {
    int verified = 0;
    for (int q = 0; q + w <= nb; ++q) {
      if (a.compare(static_cast<size_t>(p), static_cast<size_t>(w), b, static_cast<size_t>(q),
                    static_cast<size_t>(w)) != 0) {
        continue;
      }
      if (++verified > 8) break;
      int ea = p + w;
      int eb = q + w;
      while (ea < na && eb < nb && a[static_cast<size_t>(ea)] == b[static_cast<size_t>(eb)]) ++ea, ++eb;
      if (ea - p >= w && ea - p > best.endA - best.startA) best = {p, ea, q, eb, true};
    }
  }
  return best;
}

std::vector<pairT> NaivePairs(int w, const std::u32string& a, const std::u32string& b) {
  std::vector<pairT> pairs;
  const int na = static_cast<int>(a.size());
  const int nb = static_cast<int>(b.size());
  if (na < w || nb < w) return pairs;
  std::vector<bool> usedA(a.size()), usedB(b.size());
  const SharedBlock s = NaiveLongestBlock(w, a, b);
  if (s.found) {
    for (int k = 0; s.startA + k <= s.endA - w && s.startB + k <= s.endB - w; ++k) {
      pairs.push_back({s.startA + k, s.startB + k});
      usedA[static_cast<size_t>(s.startA + k)] = usedB[static_cast<size_t>(s.startB + k)] = true;
    }
  }
  int c = 0;
  for (int p = 0; p + w <= na; ++p) {
    if (usedA[static_cast<size_t>(p)]) continue;
    for (int q = c; q + w <= nb; ++q) {
      if (usedB[static_cast<size_t>(q)]) continue;
      if (a.compare(static_cast<size_t>(p), static_cast<size_t>(w), b, static_cast<size_t>(q),
                    static_cast<size_t>(w)) == 0) {
        pairs.push_back({p, q});
        usedB[static_cast<size_t>(q)] = true;
        c = q + 1;
        break;
      }
    }
  }
  return pairs;
}

// Runs of a pair list as mergeMainAnchors chains them; for the reference.
std::vector<AnchorRun> ChainPairs(std::vector<pairT> pairs, int w) {
  std::sort(pairs.begin(), pairs.end(), [](auto& x, auto& y) { return x.pa != y.pa ? x.pa < y.pa : x.pb < y.pb; });
  std::vector<AnchorRun> runs;
  AnchorRun cur;
  auto emit = [&] {
    if (cur.startA < cur.endA) runs.push_back(cur);
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    const pairT pr = pairs[i];
    if (i > 0 && pr.pa == pairs[i - 1].pa + 1 && pr.pb == pairs[i - 1].pb + 1) {
      cur.endA = pr.pa + w;
      cur.endB = pr.pb + w;
      continue;
    }
    if (i > 0) emit();
    cur = {pr.pa, pr.pa + w, pr.pb, pr.pb + w};
    if (!runs.empty() && cur.startA < runs.back().endA) cur.startA = runs.back().endA;
  }
  if (!pairs.empty()) emit();
  return runs;
}

TEST(RunMergeTest, RepetitiveTextsAgreeWithTheStepByStepDefinition) {
  uint64_t x = 12345;
  auto next = [&](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  for (int round = 0; round < 400; ++round) {
    const int w = std::vector<int>{2, 3, 4, 8}[round % 4];
    const uint32_t alphabet = 2 + next(3);
    std::u32string a, b;
    const uint32_t extra = round % 7 == 0 ? 250 : 0;  // long walks
    const uint32_t la = next(70) + extra, lb = next(70) + extra;
    for (uint32_t i = 0; i < la; ++i) a.push_back(0x4E00 + next(alphabet));
    for (uint32_t i = 0; i < lb; ++i) b.push_back(0x4E00 + next(alphabet));
    if (round % 5 == 0) b = a.substr(0, a.size() / 2) + b + a;  // long shared stretches
    IndexedCleanPair p = buildIndexedCleanPair(w, utf8::FromRunes(a), utf8::FromRunes(b), false, false, false);
    const SharedBlock got = findLongestSharedMainBlock(w, *p.a, *p.b);
    const SharedBlock want = NaiveLongestBlock(w, a, b);
    ASSERT_EQ(got.found, want.found) << round;
    if (want.found) {
      ASSERT_EQ(AnchorRun(got.startA, got.endA, got.startB, got.endB),
                AnchorRun(want.startA, want.endA, want.startB, want.endB))
          << round;
    }
    ASSERT_EQ(mergeMainAnchors(p.ix, *p.a, *p.b), ChainPairs(NaivePairs(w, a, b), w)) << round;
  }
}

TEST(BoundaryTest, RunsTouchingAnEndOrAPunctuationMarkPass) {
  const std::u32string a = R("甲乙丙丁，戊己庚辛壬");
  const std::u32string b = R("子丑甲乙丙丁寅卯");
  const struct {
    int s, e;
    bool ok;
  } sideCases[] = {
      {0, 3, true},    // touches the start
      {7, 10, true},   // touches the end
      {1, 4, true},    // the rune after it is "，"
      {5, 8, true},    // the rune before it is "，"
      {4, 6, true},    // its first rune is "，"
      {6, 8, false},   // Han all around
      {1, 3, false},
      {3, 3, false},   // empty
      {8, 11, false},  // past the end
      {-1, 2, false},
  };
  for (const auto& c : sideCases) EXPECT_EQ(sideBoundaryOK(a, c.s, c.e), c.ok) << c.s << "," << c.e;

  EXPECT_TRUE(anchorBoundaryOK(a, b, {0, 4, 2, 6}));    // A side touches the start
  EXPECT_TRUE(anchorBoundaryOK(a, b, {6, 8, 0, 2}));    // B side touches the start
  EXPECT_FALSE(anchorBoundaryOK(a, b, {6, 8, 3, 5}));   // letters all around on both sides
  EXPECT_FALSE(anchorBoundaryOK(a, b, {0, 4, 6, 12}));  // B extent invalid

  const std::vector<AnchorRun> kept{{6, 8, 3, 5}, {0, 4, 2, 6}};
  EXPECT_TRUE(blueWindowBoundaryOK(a, b, kept, std::vector<int>{2, 4}));
  EXPECT_FALSE(blueWindowBoundaryOK(a, b, std::span(kept).first(1), std::vector<int>{2}));
  EXPECT_FALSE(blueWindowBoundaryOK(a, b, kept, std::vector<int>{2}));
  EXPECT_FALSE(blueWindowBoundaryOK(a, b, {}, {}));
}

TEST(BoundaryTest, BoundaryRunes) {
  for (char32_t r : {U' ', U'\t', U'\u3000', U',', U'-', U'+', U'$', U'\u00B7', U'\u2014', U'\u2026', U'\u3002',
                     U'\u300A', U'\u3010', U'\uFF08', U'\uFF0C', U'\uFF1F', U'\u00A9', U'_'}) {
    EXPECT_TRUE(isAnchorBoundaryRune(r)) << static_cast<uint32_t>(r);
  }
  for (char32_t r : {U'a', U'Z', U'5', U'\uFF15', U'\u4E00', U'\u00E9'}) {
    EXPECT_FALSE(isAnchorBoundaryRune(r)) << static_cast<uint32_t>(r);
  }
}

}  // namespace
}  // namespace tendra::similarity
