/*
 * Checks the shared-passage extraction and the keep and paint rules at the edges of their
 * thresholds. Texts are mostly built from runs of distinct Han characters, so that overlap lengths
 * and 3-gram counts can be worked out by hand. The linear window search is also compared with a
 * direct, slow version on random input. Where a case depends on an exact length, an assertion on
 * that length comes before the rule is tried, so a change in cleaning or diffing shows up there
 * first.
 */
#include "backend/domain/similarity/match_overlap.h"

#include <gtest/gtest.h>

#include <random>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"
#include "backend/domain/similarity/compare_text.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;


TEST(MatchOverlapTest, DisplayOverlapGivesWayBelowTenRunes) {
  // A zero-width space splits the display run; the compare forms drop it.
  const std::string a = "前缀一二三四五六七八九\u200B十百千万亿后";
  const std::string b = "别的一二三四五六七八九十百千万亿尾";
  // The displayed texts share 9 runes up to the zero-width space, one under the limit, so the
  // 14-rune clean result is returned. Its Shared is filled in, which tells it apart from a display
  // result, where Shared is 0.
  const OverlapResult r = ExtractDisplayMatchOverlap(a, b);
  EXPECT_EQ(r.Runes, 14);
  EXPECT_EQ(r.Preview, "一二三四五六七八九十百千万亿");
  EXPECT_EQ(r.Shared, sharedShingleCount(CompareClean(a), CompareClean(b)));
  EXPECT_GT(r.Shared, 0);

  const std::string c = "一二三四五六七八九十\u200B百千万亿";
  const std::string d = "一二三四五六七八九十百千万亿";
  // Here the space comes after the tenth rune, so the displayed run just reaches the limit and
  // stays, although the clean forms share 14.
  EXPECT_EQ(ExtractDisplayMatchOverlap(c, d), (OverlapResult{"一二三四五六七八九十", 10, 0}));
  EXPECT_EQ(ExtractMatchOverlap(c, d).Runes, 14);
}

TEST(MatchOverlapTest, PreviewsAndEmptyResults) {
  const std::string run = HanRun(0x4E00, 150);
  const OverlapResult r = ExtractMatchOverlap("子" + run + "丑", "寅" + run + "卯");
  EXPECT_EQ(r.Runes, 150);
  EXPECT_EQ(r.Preview, HanRun(0x4E00, 120) + "…");

  EXPECT_EQ(ExtractMatchOverlap("甲乙丙", "丁戊己"), (OverlapResult{"", 0, 0}));
  EXPECT_EQ(ExtractMatchOverlap("", "丁戊己"), (OverlapResult{}));
  // Punctuation alone cleans to an empty text, which must give the same result as an empty input.
  EXPECT_EQ(ExtractMatchOverlap("，。", "丁戊己"), (OverlapResult{}));
}

TEST(MatchOverlapTest, PreviewFromShingles) {
  EXPECT_EQ(overlapPreviewFromShingles(U"子甲乙丙丁丑", U"寅卯甲乙丙丁辰甲乙"), U"甲乙丙丁");
  // Under 3 runes the shorter text comes back as it is, even though it does not occur in the other
  // one.
  EXPECT_EQ(overlapPreviewFromShingles(U"甲乙", U"丙丁戊"), U"甲乙");
  // A single shared rune is no window, so nothing is returned.
  EXPECT_EQ(overlapPreviewFromShingles(U"甲乙丙", U"丙丁戊己"), U"");
  // The first window of the longest length wins.
  EXPECT_EQ(overlapPreviewFromShingles(U"甲乙丙x丁戊己", U"丁戊己y甲乙丙z"), U"甲乙丙");
}

// The window search as the rule states it: grow a window from each shared
// 3-gram while the longer window still occurs in the other text.
std::u32string NaivePreview(std::u32string_view a, std::u32string_view b) {
  const std::u32string_view s = a.size() <= b.size() ? a : b;
  const std::u32string_view o = a.size() <= b.size() ? b : a;
  if (s.size() < 3) return std::u32string(s);
  size_t bestStart = 0, bestLen = 0;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (o.find(s.substr(i, 3)) == std::u32string_view::npos) continue;
    size_t len = 3;
    while (i + len < s.size() && o.find(s.substr(i, len + 1)) != std::u32string_view::npos) ++len;
    if (len > bestLen) {
      bestLen = len;
      bestStart = i;
    }
  }
  return std::u32string(s.substr(bestStart, bestLen));
}

TEST(MatchOverlapTest, PreviewFromShinglesFollowsTheWindowRule) {
  // The fixed seed makes each run see the same 500 pairs. Five letters and lengths of 0 to 29 make
  // repeated substrings frequent, which is what splits states in the automaton, and also produce
  // texts under 3 runes.
  std::mt19937 rng(5);
  const std::u32string alphabet = U"甲乙丙丁a";
  for (int round = 0; round < 500; ++round) {
    auto gen = [&] {
      std::u32string t;
      const size_t n = rng() % 30;
      for (size_t i = 0; i < n; ++i) t.push_back(alphabet[rng() % alphabet.size()]);
      return t;
    };
    const std::u32string a = gen(), b = gen();
    ASSERT_EQ(overlapPreviewFromShingles(a, b), NaivePreview(a, b)) << utf8::FromRunes(a) << " / " << utf8::FromRunes(b);
  }
  // Long texts that share many windows take one linear pass.
  const std::u32string longRun(200000, U'甲');
  // Growing a window by repeated search from each of the 200000 starts would be quadratic here.
  // The expected window is the whole repeated run, without the 乙 and 丙 that differ.
  EXPECT_EQ(overlapPreviewFromShingles(longRun + U"乙", U"丙" + longRun).size(), longRun.size());
}

TEST(MatchOverlapTest, QualifySegmentMatchWithFloor) {
  // 14 distinct runes then the first five again: 19 runes, 14 distinct 3-grams.
  const std::string run19 = HanRun(0x4E00, 14, 3) + HanRun(0x4E00, 5, 3);
  // The differing end runes stop the shared passage from reaching past the run, so the overlap is
  // exactly 19. Its 17 positions hold only 14 distinct 3-grams because the last three repeat the
  // first three, which keeps the pair one below both the length floor and the 3-gram rule.
  const std::string a19 = "子" + run19 + "丑", b19 = "寅" + run19 + "卯";
  ASSERT_EQ(ExtractMatchOverlap(a19, b19).Runes, 19);
  ASSERT_EQ(ExtractMatchOverlap(a19, b19).Shared, 14);
  const std::string run20 = run19 + "辰";
  const std::string a20 = "子" + run20 + "丑", b20 = "寅" + run20 + "卯";
  // 17 distinct runes: 15 shared 3-grams on a 17-rune overlap.
  const std::string run17 = HanRun(0x5000, 17, 3);

  struct Case {
    std::string a, b;
    int floor;
    double score;
    bool want;
  } cases[] = {
      {a20, b20, 0, 0.8, true},
      {a19, b19, 0, 0.8, false},
      {a19, b19, 0, 0.85, true},  // 19 runes reach max(12, 0)
      {"子" + run17 + "丑", "寅" + run17 + "卯", 0, 0.1, true},
      {a19, b19, 30, 0.9, false},
      {a19, b19, 20, 0.9, false},  // an explicit floor of 20 counts in the strong test too
      {a19, b19, 10, 0.1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QualifySegmentMatchWithFloor(c.a, c.b, c.floor, c.score), c.want) << c.floor << " " << c.score;
}

TEST(MatchOverlapTest, QualifyHeadingPair) {
  struct Case {
    const char* a;
    const char* b;
    double score;
    bool want;
  } cases[] = {
      {"总", "总", 1.0, false},
      {"总则", "总则", 0.85, true},
      {"总则", "总则", 0.84, false},
      {"第一章 总则说明", "第二章 总则说明", 0.89, false},
      {"第一章 总则说明", "第二章 总则说明", 0.9, true},
      {"第一章 总则", "第二章 附则", 0.95, false},
      {"", "总则", 1.0, false},
  };
  // The scores sit on both sides of 0.85 and 0.9 to show that the bounds themselves pass. "第一章 总则"
  // and "第二章 附则" fail at 0.95 because their longest common run is a single rune, under the 4 asked
  // for.
  for (const Case& c : cases) EXPECT_EQ(QualifyHeadingPair(c.a, c.b, c.score), c.want) << c.a << " / " << c.b;
}

std::string Replaced(std::string base, int count) {
  std::u32string r = utf8::ToRunes(base);
  // Replaces runes 10, 28, 46 and so on, far enough apart to leave separate equal runs between
  // them. Each replacement adds one differing rune per side, so the difference is twice count. The
  // base must hold more than 10 + 18 x (count - 1) runes: 172 for a count of 10.
  for (int i = 0; i < count; ++i) r[static_cast<size_t>(10 + 18 * i)] = 0x9000 + static_cast<char32_t>(i);
  return utf8::FromRunes(r);
}

// The pairs of 39 and 40 runes stand on either side of the minimum length. In the last case the
// shorter text lies wholly inside the longer at 200 / 350, about 0.57, so the containment rule
// rejects it despite the score of 0.99.
TEST(MatchOverlapTest, NearExactPaintMode) {
  const std::string p39 = HanRun(0x4E00, 39, 7);
  const std::string p200 = HanRun(0x4E00, 200, 7);
  struct Case {
    std::string a, b;
    double score;
    const char* want;
  } cases[] = {
      {p39, p39, 1.0, ""},
      {p39 + "甲", p39 + "甲", 1.0, "exact"},
      {p200, Replaced(p200, 4), 0.9, "approx"},  // diff 8, 4 % of 200
      {p200, Replaced(p200, 10), 0.9, ""},       // diff 20, 10 %
      {p200, Replaced(p200, 2), 0.84, ""},
      {p200 + " ABC", p200 + "　ＡＢＣ", 0.9, "exact"},  // equal once cleaned for comparison
      // One inside the other with lengths too far apart.
      {p200, p200 + HanRun(0x8000, 150), 0.99, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NearExactPaintMode(c.a, c.b, c.score), c.want);

  EXPECT_EQ(nearExactCoverageAndDiff(utf8::ToRunes(p200), utf8::ToRunes(Replaced(p200, 4))).Diff, 8);
  EXPECT_DOUBLE_EQ(nearExactCoverageAndDiff(utf8::ToRunes(p200), utf8::ToRunes(Replaced(p200, 4))).Coverage, 0.98);
}

TEST(MatchOverlapTest, AsymmetricContainmentBounds) {
  const std::string ten = HanRun(0x4E00, 10);
  // The first text's length is divided by the second's. The last case below has a ratio of 0.5 but
  // no containment, so the ratio alone must not be enough.
  EXPECT_FALSE(isAsymmetricContainment(HanRun(0x4E00, 6), ten));  // 0.6 passes
  EXPECT_TRUE(isAsymmetricContainment(HanRun(0x4E00, 5), ten));
  EXPECT_FALSE(isAsymmetricContainment(ten, HanRun(0x4E00, 14) ));  // 10/14 inside the band
  EXPECT_TRUE(isAsymmetricContainment(HanRun(0x4E00, 15), ten));   // 1.5
  EXPECT_FALSE(isAsymmetricContainment(ten, ten));
  EXPECT_FALSE(isAsymmetricContainment(HanRun(0x4E00, 5), HanRun(0x5000, 10)));
}

}  // namespace
}  // namespace tendra::similarity
