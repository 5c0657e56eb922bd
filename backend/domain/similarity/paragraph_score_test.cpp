#include "backend/domain/similarity/paragraph_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

TEST(ParagraphScoreTest, SubstringRule) {
  const std::string longer = HanRun(0x4E00, 30);
  const std::string thirteen = HanRun(0x4E00 + 5, 13);  // inside the longer text
  const ParagraphScore s = compareParagraphScoreCached(thirteen, longer, false, nullptr, 0.72);
  EXPECT_TRUE(s.ok);
  EXPECT_NEAR(s.score, 13.0 / 30.0, 1e-12);
  // The same from either side, and whatever x is.
  EXPECT_EQ(crossFormatSubstringScore(longer, thirteen, 0.99), (ParagraphScore{true, 13.0 / 30.0}));
  // Eleven runes at 11/30 pass neither the 0.55 nor the 12-rune rule.
  EXPECT_FALSE(crossFormatSubstringScore(HanRun(0x4E00, 11), longer, 0.72).ok);
  // Five runes never pass the substring test, even as the whole share.
  EXPECT_EQ(crossFormatSubstringScore(HanRun(0x4E00, 5), HanRun(0x4E00, 6), 0.1), (ParagraphScore{}));
  EXPECT_FALSE(compareParagraphScoreCached("", longer, false, nullptr, 0.25).ok);
}

TEST(ParagraphScoreTest, CrossFormatPairsOfSimilarLengthAreJudgedByJaccardAlone) {
  // 40 and 60 runes (ratio 0.67); the shorter shares a 30-rune stretch with the
  // longer, so its overlap is high but its Jaccard stays below x.
  const std::string shared = HanRun(0x4E00, 30);
  const std::string a = shared + HanRun(0x5E00, 10);
  const std::string b = shared + HanRun(0x6E00, 30);
  const double J = ngram::JaccardText(a, b, 3);
  ASSERT_LT(J, 0.72);
  ASSERT_GE(ngram::OverlapText(a, b, 3), 0.612);
  EXPECT_EQ(compareParagraphScoreCached(a, b, true, nullptr, 0.72), (ParagraphScore{false, J}));
  // The same texts as a same-format pair pass on their overlap.
  const ParagraphScore same = compareParagraphScoreCached(a, b, false, nullptr, 0.72);
  EXPECT_TRUE(same.ok);
  EXPECT_DOUBLE_EQ(same.score, ngram::OverlapText(a, b, 3));
}

TEST(ParagraphScoreTest, WindowOverlapRescuesAFragmentAtThresholdT) {
  // The shorter text's first eight runes stand in the longer text next to a
  // repeated rune, so one window holds few distinct grams: its window overlap
  // reaches T = 0.85 x 0.72 = 0.612 while the plain overlap does not.
  const std::string shorter = HanRun(0x4E00, 20);
  const std::string longer = HanRun(0x7000, 30) + HanRun(0x4E00, 8) + std::string(36, 'z');
  const double O = ngram::OverlapText(shorter, longer, 3);
  const double W = bestSubstringOverlap(shorter, longer, 3);
  ASSERT_LT(O, 0.612);
  ASSERT_GE(W, 0.612);
  ASSERT_LT(W, 0.72);
  EXPECT_EQ(compareParagraphScoreCached(shorter, longer, false, nullptr, 0.72), (ParagraphScore{true, W}));
  EXPECT_EQ(compareParagraphScoreCached(shorter, longer, false, nullptr, 0.9).ok, false);
}

// The window overlap as the string shingles of every window give it, step by
// step: the sliding counts must give the very same value.
double WindowOverlapOfStrings(const std::string& a, const std::string& b) {
  const std::u32string ra = utf8::ToRunes(a);
  const std::u32string rb = utf8::ToRunes(b);
  const bool bShorter = rb.size() < ra.size();
  const std::string& shorter = bShorter ? b : a;
  const std::u32string& longRunes = bShorter ? ra : rb;
  const int L = static_cast<int>(bShorter ? rb.size() : ra.size());
  double best = ngram::OverlapText(a, b, 3);
  if (L < 3) return best;
  const int step = L <= 60 ? 1 : L / 6;
  const ngram::ShingleSet shortSet = ngram::CharShingles(shorter, 3);
  for (int d = 0; d <= static_cast<int>(longRunes.size()) - L; d += step) {
    const std::string w = utf8::FromRunes(std::u32string_view(longRunes).substr(static_cast<size_t>(d), static_cast<size_t>(L)));
    best = std::max(best, ngram::OverlapCoefficient(shortSet, ngram::CharShingles(w, 3)));
    if (best >= 0.95) return best;
  }
  return best;
}

TEST(ParagraphScoreTest, WindowOverlapEqualsTheWindowSets) {
  const std::string han = HanRun(0x4E00, 20);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {han, HanRun(0x7000, 30) + HanRun(0x4E00, 8) + std::string(36, 'z')},
      {"abcabcabcx", "xxabcabcabcabcabcabcyyabcabc"},
      {"ab   cd   ef", "zz   ab   cd      ef   qq   ab"},
      {"   ", "a      b"},
      {HanRun(0x4E00, 70), HanRun(0x4E10, 40) + HanRun(0x4E00, 50) + HanRun(0x5000, 90) + HanRun(0x4E20, 60)},
      {HanRun(0x4E00, 61) + "aa", std::string(200, 'a') + HanRun(0x4E00, 30)},
      {"a\x80" "bcd", "zza\x80" "bcdzz"},
      {"abc", "abc"},
  };
  for (const auto& [x, y] : pairs) {
    SCOPED_TRACE(x + " | " + y);
    EXPECT_EQ(bestSubstringOverlap(x, y, 3), WindowOverlapOfStrings(x, y));
    EXPECT_EQ(bestSubstringOverlap(y, x, 3), WindowOverlapOfStrings(y, x));
  }
}

TEST(ParagraphScoreTest, CacheHoldsTheCleanForms) {
  CleanTextCache cache;
  EXPECT_EQ(cleanPlainCached("投标 人", &cache), "投标人");
  ASSERT_EQ(cache.size(), 1u);
  cache["投标 人"] = "stale";  // later calls read the cache
  EXPECT_EQ(cleanPlainCached("投标 人", &cache), "stale");
  EXPECT_EQ(cleanPlainCached("投标 人", nullptr), "投标人");
}

normalize::NormalizedDocumentPtr LongDocument(int bodies, int headings) {
  auto doc = std::make_shared<normalize::NormalizedDocument>();
  doc->DocID = "long";
  doc->Sections.push_back({.ID = "s0"});
  int index = 0;
  for (int i = 0; i < bodies; ++i) {
    if (i % (bodies / headings) == 0) {
      normalize::Paragraph h;
      h.Index = index++;
      h.Text = "第" + std::to_string(i) + "节";
      h.IsHeading = true;
      h.HeadingLevel = 1;
      doc->Paragraphs.push_back(h);
    }
    normalize::Paragraph p;
    p.Index = index++;
    // Lengths 10 .. 10 + 99, repeated: many ties, broken by Index.
    p.Text = HanRun(0x4E00, 10 + (i * 37) % 100);
    doc->Paragraphs.push_back(p);
  }
  return doc;
}

TEST(MatchLimitTest, KeepsTheLongestBodyParagraphsAndEveryHeading) {
  const normalize::NormalizedDocumentPtr doc = LongDocument(1000, 10);
  ASSERT_EQ(doc->Paragraphs.size(), 1010u);
  const auto cut = limitNormalizedForMatch(8, doc, 900);
  ASSERT_NE(cut.get(), doc.get());
  EXPECT_EQ(doc->Paragraphs.size(), 1010u) << "the input is not changed";
  int headings = 0;
  size_t shortestKept = 1000;
  for (size_t i = 0; i < cut->Paragraphs.size(); ++i) {
    const normalize::Paragraph& p = cut->Paragraphs[i];
    if (i > 0) {
      EXPECT_LT(cut->Paragraphs[i - 1].Index, p.Index);
    }
    if (p.IsHeading) ++headings;
    else shortestKept = std::min(shortestKept, utf8::RuneCount(p.Text));
  }
  EXPECT_EQ(headings, 10);
  EXPECT_EQ(cut->Paragraphs.size(), 910u);
  size_t longerDropped = 0;
  for (const normalize::Paragraph& p : doc->Paragraphs) {
    if (p.IsHeading) continue;
    const bool kept = std::any_of(cut->Paragraphs.begin(), cut->Paragraphs.end(),
                                  [&](const normalize::Paragraph& q) { return q.Index == p.Index; });
    if (!kept && utf8::RuneCount(p.Text) > shortestKept) ++longerDropped;
  }
  EXPECT_EQ(longerDropped, 0u);
  EXPECT_EQ(cut->Sections.size(), 1u);
  EXPECT_EQ(cut->DocID, "long");
  // With a cap that holds every body paragraph the input itself comes back.
  EXPECT_EQ(limitNormalizedForMatch(8, doc, 1000).get(), doc.get());
  EXPECT_EQ(limitNormalizedForMatch(8, doc, 0).get(), doc.get());
}

}  // namespace
}  // namespace tendra::similarity
