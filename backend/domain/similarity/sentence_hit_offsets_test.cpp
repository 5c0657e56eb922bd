#include "backend/domain/similarity/sentence_hit_offsets.h"

#include <gtest/gtest.h>

#include "backend/domain/normalize/sections.h"

namespace tendra::similarity {
namespace {

normalize::Paragraph Para(std::string text, std::vector<std::string> sentences) {
  normalize::Paragraph p;
  p.Text = std::move(text);
  for (size_t i = 0; i < sentences.size(); ++i) p.Sentences.push_back({static_cast<int>(i), sentences[i]});
  return p;
}

SentenceHit Hit(int a, int b, std::string preview, std::string textA = "", std::string textB = "") {
  SentenceHit h;
  h.SentAIndex = a;
  h.SentBIndex = b;
  h.OverlapPreview = std::move(preview);
  h.TextA = std::move(textA);
  h.TextB = std::move(textB);
  h.LocalStartA = h.LocalEndA = h.LocalStartB = h.LocalEndB = -7;
  return h;
}

TEST(SentenceHitOffsetsTest, RepeatedPhraseTakesTheSentencesOccurrence) {
  // "质量保证措施" in sentence 0 (runes 0..6) and sentence 2 (runes 19..25).
  const auto p = Para("质量保证措施到位。项目工期为九十天整。质量保证措施落实。",
                      {"质量保证措施到位。", "项目工期为九十天整。", "质量保证措施落实。"});
  const auto hits = EnrichSentenceHitOffsets({Hit(2, 0, "质量保证措施"), Hit(0, 2, "质量保证措施")}, p, p);
  EXPECT_EQ(hits[0].LocalStartA, 19);
  EXPECT_EQ(hits[0].LocalEndA, 25);
  EXPECT_EQ(hits[0].LocalStartB, 0);
  EXPECT_EQ(hits[1].LocalStartA, 0);
  EXPECT_EQ(hits[1].LocalStartB, 19);
  // An index of -1 or 0 never shifts the search.
  EXPECT_EQ(SentenceHitLocalSpan(-1, "质量保证措施", "", p), (RuneSpan{0, 6}));
}

TEST(SentenceHitOffsetsTest, NeedlesAndFallbacks) {
  const auto p = Para("本项目 的 实施地点，位于城市中心。", {"本项目 的 实施地点，位于城市中心。"});
  // Found on the compare forms where the display text has blanks that the
  // compare form drops; the span runs from the first to the last mapped rune.
  EXPECT_EQ(SentenceHitLocalSpan(0, "项目的实施", "", p), (RuneSpan{1, 8}));
  // Without a preview the sentence text is the needle.
  EXPECT_EQ(SentenceHitLocalSpan(0, "  ", "位于城市中心", p), (RuneSpan{11, 17}));
  EXPECT_FALSE(SentenceHitLocalSpan(0, "", "", p));
  EXPECT_FALSE(SentenceHitLocalSpan(0, "完全不在其中", "", p));
  // A hit that cannot be placed keeps its previous offsets.
  const auto kept = EnrichSentenceHitOffsets({Hit(0, 0, "完全不在其中")}, p, p);
  EXPECT_EQ(kept[0].LocalStartA, -7);
  EXPECT_EQ(kept[0].LocalEndB, -7);
  EXPECT_TRUE(EnrichSentenceHitOffsets({}, p, p).empty());
}

TEST(SentenceHitOffsetsTest, MarkupIsStrippedFirst) {
  const auto p = Para("<w:p><w:r><w:t>投标保证金为人民币五万元整。</w:t></w:r></w:p>", {"投标保证金为人民币五万元整。"});
  EXPECT_EQ(SentenceHitLocalSpan(0, "人民币五万元", "", p), (RuneSpan{6, 12}));
}

TEST(SentenceHitOffsetsTest, Helpers) {
  const auto p = Para("", {"<w:t>甲乙丙</w:t>", "丁戊", "己"});
  EXPECT_EQ(sentenceRuneOffset(-1, p), 0);
  EXPECT_EQ(sentenceRuneOffset(0, p), 0);
  EXPECT_EQ(sentenceRuneOffset(2, p), 5);
  EXPECT_EQ(sentenceRuneOffset(9, p), 6);
  EXPECT_FALSE(mapCompareRangeToDisplay({-1, -1}, 0, 2));
  EXPECT_FALSE(mapCompareRangeToDisplay({3, 4}, 1, 1));
  EXPECT_EQ(mapCompareRangeToDisplay({3, -1, 7, 9}, 0, 3), (RuneSpan{3, 8}));
  EXPECT_EQ(mapCompareRangeToDisplay({3, 4}, 1, 10), (RuneSpan{4, 5}));
  EXPECT_FALSE(findRuneRange(U"ab", U"abc"));
  EXPECT_FALSE(findRuneRange(U"", U"a"));
  EXPECT_EQ(findRuneRange(U"abcabc", U"bc", 2), (RuneSpan{4, 6}));
}

TEST(SentenceHitOffsetsTest, AnyTextGivesAResult) {
  const auto p = Para("\xff\xfe质量\xc3保证", {"\xff质量", "\xc3保证"});
  (void)EnrichSentenceHitOffsets({Hit(1, 1, "\xc3保证"), Hit(5, -3, "\xff")}, p, p);
  SUCCEED();
}

}  // namespace
}  // namespace tendra::similarity
