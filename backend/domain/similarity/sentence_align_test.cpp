#include "backend/domain/similarity/sentence_align.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/test_documents.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;
using Units = std::vector<std::string>;

TEST(SentenceUnitsTest, SameFormatSplitsAtSentenceEnds) {
  EXPECT_EQ(SentenceUnitsForAlign("第一句话写在这里。第二句话写在这里。", false),
            (Units{"第一句话写在这里。", "第二句话写在这里。"}));
  // Line breaks are no unit boundary in a same-format pair.
  EXPECT_EQ(SentenceUnitsForAlign("第一行没有标点符号\n第二行也没有标点符号", false).size(), 1u);
  EXPECT_TRUE(SentenceUnitsForAlign("   ", false).empty());
}

TEST(SentenceUnitsTest, CrossFormatFallbacks) {
  // One hard line break per sentence and no punctuation: one unit per line
  // (the softened text joins them into one sentence).
  EXPECT_EQ(SentenceUnitsForAlign("投标人应当具备相应资质\r\n项目经理须持有注册证书\r技术负责人须有高级职称", true),
            (Units{"投标人应当具备相应资质", "项目经理须持有注册证书", "技术负责人须有高级职称"}));
  // No line breaks and no sentence punctuation, but commas: comma units of at
  // least 8 runes.
  EXPECT_EQ(SentenceUnitsForAlign("投标人应当具备相应资质，项目经理须持有注册证书，技术负责人须有高级职称", true),
            (Units{"投标人应当具备相应资质，", "项目经理须持有注册证书，", "技术负责人须有高级职称"}));
  // Nothing to split: the text itself.
  EXPECT_EQ(SentenceUnitsForAlign("  投标人应当具备相应资质  ", true), (Units{"投标人应当具备相应资质"}));
  EXPECT_TRUE(SentenceUnitsForAlign("\n \r\n", true).empty());
}

TEST(SentenceUnitsTest, Helpers) {
  // Lines are joined up to each sentence end; a line of dots and a lone bullet
  // become units of fewer than 8 runes without letter or digit and are dropped.
  EXPECT_EQ(coalesceLinesToSentences({"投标人应当具备", "相应资质；", "......", "项目经理须持有", " 注册证书. ", "•"}),
            (Units{"投标人应当具备相应资质；", "项目经理须持有注册证书."}));
  EXPECT_TRUE(coalesceLinesToSentences({"只有一句话。"}).empty());
  EXPECT_TRUE(coalesceLinesToSentences({"一句完整的话在这里。", "……"}).empty());  // one unit left
  // Short pieces without a letter or digit go; "ab" has letters and stays.
  EXPECT_EQ(splitCrossFormatLooseUnits("投标人应当具备相应资质，、，ab"), (Units{"投标人应当具备相应资质，", "、，ab"}));
  EXPECT_EQ(splitCrossFormatLooseUnits("甲乙丙丁戊己庚辛，，，"), (Units{"甲乙丙丁戊己庚辛，"}));
  EXPECT_TRUE(splitCrossFormatLooseUnits("无逗号的文字").empty());
  EXPECT_TRUE(hasLetterOrDigit("·3"));
  EXPECT_TRUE(hasLetterOrDigit("……甲"));
  EXPECT_FALSE(hasLetterOrDigit("……•，"));
}

TEST(SentenceAlignTest, ShortParagraphsAreNotAligned) {
  // 47 runes each, several sentences.
  const std::string a = HanRun(0x4E00, 22) + "。" + HanRun(0x5000, 23) + "。";
  ASSERT_EQ(utf8::RuneCount(a), 47u);
  const Units units = SentenceUnitsForAlign(a, false);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_FALSE(ShouldAlignBySentence(a, a, units, units));
  EXPECT_TRUE(ExtractSentenceHits(a, a, false, 0.25).empty());
  const std::string a48 = a + "甲";
  EXPECT_TRUE(ShouldAlignBySentence(a48, a48, SentenceUnitsForAlign(a48, false), SentenceUnitsForAlign(a48, false)));
}

TEST(SentenceAlignTest, QualifyByOverlapOrSharedShingles) {
  // A shared passage of 9 runes has 7 shared 3-rune shingles; of 10 runes, 8.
  EXPECT_FALSE(QualifySentenceMatch(HanRun(0x4E00, 9) + HanRun(0x5000, 20), HanRun(0x4E00, 9) + HanRun(0x6000, 20)));
  EXPECT_TRUE(QualifySentenceMatch(HanRun(0x4E00, 10) + HanRun(0x5000, 20), HanRun(0x4E00, 10) + HanRun(0x6000, 20)));
  // Two passages of 6 runes (4 + 4 shingles) qualify by shingles without a
  // 12-rune overlap.
  EXPECT_TRUE(QualifySentenceMatch(HanRun(0x4E00, 6) + "甲" + HanRun(0x4F00, 6), HanRun(0x4E00, 6) + "乙" + HanRun(0x4F00, 6)));
}

TEST(SentenceAlignTest, AlignedScoreExample) {
  std::vector<SentenceHit> hits(2);
  hits[0].Score = 0.6;
  hits[1].Score = 0.8;
  EXPECT_NEAR(sentenceAlignedScore(hits, 3, 5, 0), 0.7 * 2 / 3, 1e-12);
  EXPECT_NEAR(sentenceAlignedScore(hits, 3, 5, 0.5), 0.5, 1e-12);
  EXPECT_NEAR(sentenceAlignedScore(hits, 1, 5, 0), 0.7, 1e-12);  // the ratio is at most 1
  EXPECT_NEAR(sentenceAlignedScore(hits, 0, 0, 0), 0.7, 1e-12);
}

normalize::Paragraph Para(int index, std::string text) {
  normalize::Paragraph p;
  p.Index = index;
  p.Text = std::move(text);
  return p;
}

// Five sentences on A and three on B; B repeats A's second and fourth.
struct Shared {
  std::string s1 = "投标人须在开标前提交投标保证金人民币五万元整。";
  std::string s2 = "项目经理须具有一级建造师注册证书并无在建项目。";
  std::string a = HanRun(0x4E00, 14) + "。" + s1 + HanRun(0x5000, 14) + "。" + s2 + HanRun(0x5100, 14) + "。";
  std::string b = s1 + HanRun(0x6000, 14) + "。" + s2;
};

TEST(SentenceAlignTest, AlignsSharedSentencesInOrder) {
  const Shared t;
  const auto hits = ExtractSentenceHits(t.a, t.b, false, 0.25);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].SentAIndex, 1);
  EXPECT_EQ(hits[0].SentBIndex, 0);
  EXPECT_EQ(hits[1].SentAIndex, 3);
  EXPECT_EQ(hits[1].SentBIndex, 2);
  EXPECT_EQ(hits[0].TextA, t.s1);
  EXPECT_EQ(hits[0].TextB, t.s1);
  EXPECT_DOUBLE_EQ(hits[0].Score, 1);
  EXPECT_FALSE(hits[0].OverlapPreview.empty());
  EXPECT_EQ(hits[0].LocalStartA, 0);

  CleanTextCache cache;
  const auto m = TrySentenceAlignedParagraphMatchCached(Para(7, t.a), Para(9, t.b), false, &cache, 0.25, 0.1);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->SegAIndex, 7);
  EXPECT_EQ(m->SegBIndex, 9);
  EXPECT_NEAR(m->Score, 2.0 / 3, 1e-12);  // mean 1 x 2 of 3 units
  EXPECT_EQ(m->NgramScore, m->Score);
  EXPECT_EQ(m->SentenceHits.size(), 2u);
  EXPECT_EQ(m->TextA, t.a);
  EXPECT_FALSE(cache.empty());

  // Nothing in common: no match.
  EXPECT_FALSE(TrySentenceAlignedParagraphMatchCached(Para(0, t.a), Para(0, HanRun(0x7000, 30) + "。" + HanRun(0x7100, 30) + "。"),
                                                      false, nullptr, 0.25, 0));
}

TEST(SentenceAlignTest, CrossFormatLinesAlign) {
  // A PDF paragraph with one hard line break per sentence and no punctuation
  // against the same sentences in a Word paragraph.
  const std::string word = "投标人须在开标前提交投标保证金人民币五万元整。项目经理须具有一级建造师注册证书。";
  const std::string pdf = "投标人须在开标前提交投标保证金人民币五万元整\n项目经理须具有一级建造师注册证书";
  const auto hits = ExtractSentenceHits(word, pdf, true, 0.25);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].SentBIndex, 1);
  EXPECT_TRUE(ExtractSentenceHits(word, pdf, false, 0.25).empty());  // one unit on the PDF side
}

TEST(SentenceAlignTest, AnyTextGivesAResult) {
  for (const char* t : {"", "\xff\xfe\xfd", "<w:p><w:r><w:t>甲乙丙</w:t></w:r></w:p>", "\r\r\n\n"}) {
    EXPECT_TRUE(ExtractSentenceHits(t, t, true, 0).empty()) << t;
    (void)SentenceUnitsForAlign(t, true);
  }
}

// The road bid against its edited PDF copy, through the real parsers and the
// normalizer: long paragraph pairs of the two align sentence by sentence, with
// hits in order on both sides and texts taken from the units.
TEST(SentenceAlignTest, RealBidAgainstItsPdfCopy) {
  auto a = testing::LoadFixture("bid_road_original.docx");
  auto b = testing::LoadFixture("bid_road_edited.pdf");
  ASSERT_TRUE(a && b);
  const auto pa = normalize::ComparableParagraphs(a->Paragraphs);
  const auto pb = normalize::ComparableParagraphs(b->Paragraphs);
  int aligned = 0;
  for (const normalize::Paragraph& x : pa) {
    if (utf8::RuneCount(x.Text) < 60) continue;
    for (const normalize::Paragraph& y : pb) {
      if (utf8::RuneCount(y.Text) < 60) continue;
      const auto hits = ExtractSentenceHits(x.Text, y.Text, true, 0.25);
      for (size_t i = 1; i < hits.size(); ++i) {
        EXPECT_LT(hits[i - 1].SentAIndex, hits[i].SentAIndex);
        EXPECT_LT(hits[i - 1].SentBIndex, hits[i].SentBIndex);
      }
      if (hits.size() >= 2) ++aligned;
    }
  }
  EXPECT_GT(aligned, 0);
}

}  // namespace
}  // namespace tendra::similarity
