/*
 * Checks the evidence classifier on made-up texts whose rune positions can be counted by hand,
 * then on paragraphs of a bid document. Body builds the input for direct classification, while
 * SentencePair supplies two texts that share one sentence at known offsets, so the expected spans
 * are plain sums. The stored-block tests tell three outcomes apart: the stored extents are used,
 * they are refused, or the stored text cannot be read and the evidence is computed again.
 */
#include "backend/domain/similarity/evidence_class.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/test_documents.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// The input holds views, not copies, so the strings passed in must outlive the classify call; a
// temporary built in the same full expression lasts long enough. The kind is then body unless a
// text itself reads as a table-of-contents line.
EvidenceInput Body(std::string_view a, std::string_view b, double coverage, bool wantDiff = false) {
  EvidenceInput in;
  in.TextA = a;
  in.TextB = b;
  in.Coverage = coverage;
  in.WantDiff = wantDiff;
  return in;
}

TEST(ClassifyEvidenceTest, KindByFirstRuleThatApplies) {
  struct Case {
    const char* name;
    bool table, heading, tocA, tocB;
    const char* typeA;
    const char* typeB;
    const char* want;
  };
  // The first two rows also set the flags of later rules, so they test the order: the first meets
  // the table, heading and toc rules at once and must still give table.
  const Case cases[] = {
      {"table row wins over heading and toc", true, true, true, true, "toc", "toc", kBlockKindTable},
      {"heading pair", false, true, true, false, "", "", kBlockKindHeading},
      {"toc hint on B", false, false, false, true, "", "", kBlockKindToc},
      {"block type Catalog with blanks", false, false, false, false, "  Catalog ", "", kBlockKindToc},
      {"block type TOC on B", false, false, false, false, "paragraph", "TOC", kBlockKindToc},
      {"body", false, false, false, false, "paragraph", "", kBlockKindBody},
  };
  const std::string text = "本项目的实施地点位于城市中心区域。";
  for (const Case& c : cases) {
    EvidenceInput in = Body(text, text, 1);
    in.TableRowMatch = c.table;
    in.HeadingPair = c.heading;
    in.TocHintA = c.tocA;
    in.TocHintB = c.tocB;
    in.BlockTypeA = c.typeA;
    in.BlockTypeB = c.typeB;
    const EvidenceClass got = ClassifyEvidence(8, in);
    EXPECT_EQ(got.BlockKind, c.want) << c.name;
    if (got.BlockKind != kBlockKindBody) {
      EXPECT_EQ(got.BodyRange, "") << c.name;
    }
  }
  // A text that reads as a table-of-contents line makes its side a toc side.
  EXPECT_EQ(ClassifyEvidence(8, Body("第一章 总则 ........ 12", text, 1)).BlockKind, kBlockKindToc);
}

// Three sentences on each side; the middle sentence is shared, the others
// (their ends included) not.
struct SentencePair {
  // The middle sentence starts at 12 + 1 = 13 and has 17 runes, so it ends at 30. The sentences
  // before it end in different marks on the two sides, because a shared mark there would stretch
  // the shared run back to 12 and bring in the first sentence.
  std::string a = HanRun(0x4E00, 12) + "。" + "本项目的实施地点位于城市中心区域。" + HanRun(0x5000, 12) + "。";
  std::string b = HanRun(0x6000, 12) + "！" + "本项目的实施地点位于城市中心区域。" + HanRun(0x7000, 12) + "！";
};

TEST(ClassifyEvidenceTest, SentenceScaleBelowHalfCoverage) {
  const SentencePair p;
  const EvidenceClass c = ClassifyEvidence(8, Body(p.a, p.b, 0.49));
  EXPECT_EQ(c.BlockKind, kBlockKindBody);
  ASSERT_EQ(c.BodyRange, kBodyRangeSentence);
  // Only the middle sentence holds shared text on each side.
  EXPECT_EQ(c.SentenceSpansA, (std::vector<EvidenceRuneSpan>{{13, 30}}));
  EXPECT_EQ(c.SentenceSpansB, (std::vector<EvidenceRuneSpan>{{13, 30}}));
  EXPECT_EQ(c.EqualTextA, "本项目的实施地点位于城市中心区域。");
  EXPECT_EQ(c.EqualTextA, c.EqualTextB);
  EXPECT_EQ(c.EqualSpansA, (std::vector<EvidenceRuneSpan>{{13, 30}}));
  // Differences are filled in here although the input did not ask for them.
  EXPECT_FALSE(c.DiffSpans.empty());

  // Coverage 0.5 stays at paragraph scale, and without wanting differences
  // carries nothing else.
  const EvidenceClass at = ClassifyEvidence(8, Body(p.a, p.b, 0.5));
  EXPECT_EQ(at.BodyRange, kBodyRangeParagraph);
  EXPECT_TRUE(at.DiffSpans.empty());
  EXPECT_TRUE(at.SentenceSpansA.empty());
  // The same spans come back at paragraph scale when asked for. The kept sentences above are
  // identical, so these differences lie outside them: at both scales the whole texts are compared.
  EXPECT_EQ(ClassifyEvidence(8, Body(p.a, p.b, 0.5, true)).DiffSpans, c.DiffSpans);

  // The longer text decides the sentence count: one long sentence on B keeps
  // the paragraph scale even when A has several.
  const std::string oneSentence = HanRun(0x4E00, 60) + "。";
  EXPECT_EQ(ClassifyEvidence(8, Body("短句。", oneSentence, 0.1)).BodyRange, kBodyRangeParagraph);
}

TEST(ClassifyEvidenceTest, ShortSharedPiecesFallBackToParagraphWithDiffSpans) {
  // Both sides share only pieces of fewer than minN runes.
  const std::string a = HanRun(0x4E00, 5) + HanRun(0x5000, 10) + "。" + HanRun(0x4E10, 5) + HanRun(0x5100, 10) + "。";
  // The shared runs are 5 runes at the start, 6 where the first full stop joins the next five, and
  // 1 for the last stop, each under 8. Coverage 0.2 lets the sentence scale be tried, and its
  // failure adds the difference spans unasked.
  const std::string b = HanRun(0x4E00, 5) + HanRun(0x6000, 10) + "。" + HanRun(0x4E10, 5) + HanRun(0x6100, 10) + "。";
  const EvidenceClass c = ClassifyEvidence(8, Body(a, b, 0.2));
  EXPECT_EQ(c.BodyRange, kBodyRangeParagraph);
  EXPECT_FALSE(c.DiffSpans.empty());
  EXPECT_TRUE(c.EqualTextA.empty());
  EXPECT_TRUE(c.SentenceSpansA.empty());
}

TEST(ClassifyEvidenceTest, EqualTextsJoinWithoutSeparator) {
  const std::u32string a = utf8::ToRunes("好的合同条款内容如下甲乙本项目的实施地点位于");
  const std::u32string b = utf8::ToRunes("好的合同条款内容如下丙丁戊本项目的实施地点位于");
  const std::vector<RuneSpan> ra{{0, 10}, {12, 22}, {10, 11}};
  const std::vector<RuneSpan> rb{{0, 10}, {13, 23}, {10, 11}};  // the last pair is too short
  const EqualTexts eq = equalTextsFromRuns(8, a, b, ra, rb);
  EXPECT_EQ(eq.TextA, "好的合同条款内容如下本项目的实施地点位于");
  EXPECT_EQ(eq.TextB, eq.TextA);
  EXPECT_EQ(eq.SpansB, (std::vector<EvidenceRuneSpan>{{0, 10}, {13, 23}}));
  // Runs outside their text are passed over, not read.
  EXPECT_TRUE(equalTextsFromRuns(8, a, b, {{-1, 10}}, {{0, 11}}).TextA.empty());
  // One bad side is enough to drop the pair: 40 is past the 22 runes of A, while 0 to 20 fits the
  // 23 of B.
  EXPECT_TRUE(equalTextsFromRuns(8, a, b, {{20, 40}}, {{0, 20}}).TextA.empty());
}

TEST(ClassifyKeptSentenceBlockTest, StoredBlocksAndFallbacks) {
  const SentencePair p;
  const std::string stored = R"([{"tier":"red","reason":"anchor:17","startA":13,"endA":30,"startB":13,"endB":30}])";
  const EvidenceClass c = ClassifyKeptSentenceBlockJSON(8, p.a, p.b, stored, 0, true);
  ASSERT_EQ(c.BodyRange, kBodyRangeSentence);
  EXPECT_EQ(c.SentenceSpansA, (std::vector<EvidenceRuneSpan>{{13, 30}}));
  EXPECT_EQ(c.EqualSpansB, (std::vector<EvidenceRuneSpan>{{13, 30}}));
  EXPECT_EQ(c.EqualTextA, "本项目的实施地点位于城市中心区域。");
  EXPECT_TRUE(c.DiffSpans.empty());  // the extents hold the same text

  struct Case {
    const char* name;
    std::string stored;
    int index;
  };
  // These lists parse, so a bad index or extent is refused and does not lead to fresh scoring. The
  // clean text of A ends at 43, which puts 300 out of range, and 12 to 12 holds no rune.
  const Case fallbacks[] = {
      {"empty list", "[]", 0},
      {"index past the list", stored, 1},
      {"negative index", stored, -1},
      {"extent beyond the clean text",
       R"([{"tier":"red","startA":12,"endA":300,"startB":12,"endB":30}])", 0},
      {"empty extent", R"([{"tier":"red","startA":12,"endA":12,"startB":12,"endB":30}])", 0},
  };
  for (const Case& f : fallbacks) {
    const EvidenceClass got = ClassifyKeptSentenceBlockJSON(8, p.a, p.b, f.stored, f.index, true);
    EXPECT_EQ(got.BlockKind, kBlockKindBody) << f.name;
    EXPECT_EQ(got.BodyRange, kBodyRangeParagraph) << f.name;
    EXPECT_TRUE(got.SentenceSpansA.empty() && got.DiffSpans.empty() && got.EqualTextA.empty()) << f.name;
  }
}

TEST(ClassifyKeptSentenceBlockTest, UnreadableStoredTextIsScoredAfresh) {
  const SentencePair p;
  for (const char* stored : {"", "  ", "{not json", "<w:p>"}) {
    const EvidenceClass c = ClassifyKeptSentenceBlockJSON(8, p.a, p.b, stored, 0, true);
    ASSERT_EQ(c.BodyRange, kBodyRangeSentence) << stored;
    ASSERT_EQ(c.SentenceSpansA.size(), 1u);
    // The search leaves out the closing full stop, so the test does not depend on whether the
    // fresh shared text includes it.
    EXPECT_NE(c.EqualTextA.find("本项目的实施地点位于城市中心区域"), std::string::npos) << c.EqualTextA;
  }
}

TEST(ClassifyKeptSentenceBlockTest, DiffSpansCountInTheWholeCleanTexts) {
  const std::string a = HanRun(0x4E00, 10) + "。" + "本项目的实施地点位于城市中心区域。";
  const std::string b = HanRun(0x6000, 10) + "。" + "本项目的施工地点位于城市中心区域。";
  const std::string stored = R"([{"tier":"blue","startA":11,"endA":28,"startB":11,"endB":28}])";
  const EvidenceClass c = ClassifyKeptSentenceBlockJSON(8, a, b, stored, 0, true);
  ASSERT_EQ(c.BodyRange, kBodyRangeSentence);
  // 实施 against 施工: one replacement inside the block, shifted by its start.
  ASSERT_FALSE(c.DiffSpans.empty());
  // The sentences first differ at rune 4 of the block, which is 15 in the whole text. A span left
  // in block positions would start at 4 and fail the lower bound.
  for (const DiffSpan& d : c.DiffSpans) {
    EXPECT_GE(d.StartA, 11);
    EXPECT_LE(d.EndA, 28);
    EXPECT_GE(d.StartB, 11);
  }
  EXPECT_TRUE(ClassifyKeptSentenceBlockJSON(8, a, b, stored, 0, false).DiffSpans.empty());
}

TEST(ClassifyEvidenceTest, AnyTextGivesAResult) {
  const std::string bad = "\xff\xfe<w:p><w:r><w:t>甲乙</w:t></w:r></w:p>\xc3";
  for (double coverage : {0.0, 0.49, 1.0}) {
    const EvidenceClass c = ClassifyEvidence(0, Body(bad, "", coverage, true));
    EXPECT_EQ(c.BlockKind, kBlockKindBody);
  }
  EXPECT_EQ(ClassifyKeptSentenceBlockJSON(0, bad, bad, bad, 0, true).BodyRange, kBodyRangeParagraph);
}

// Body paragraphs of the road bid through the real parser and the normalizer:
// two joined paragraphs against the first of them joined with another share one
// paragraph's sentences, so low coverage shows them per sentence, with every
// span inside the clean texts.
TEST(ClassifyEvidenceTest, RealBidParagraphs) {
  auto doc = testing::LoadFixture("bid_road_original.docx");
  ASSERT_TRUE(doc);
  std::vector<normalize::Paragraph> body;
  for (const normalize::Paragraph& p : normalize::ComparableParagraphs(doc->Paragraphs)) {
    if (!p.IsHeading && utf8::RuneCount(p.Text) >= 30) body.push_back(p);
  }
  ASSERT_GT(body.size(), 4u);
  int sentenceScale = 0;
  for (size_t i = 0; i + 2 < body.size(); ++i) {
    const std::string a = body[i].Text + body[i + 1].Text;
    const std::string b = body[i].Text + body[i + 2].Text;
    // The coverage of 0.3 is handed in, not measured. It only opens the way to the sentence scale;
    // whether a pair gets there depends on its texts.
    const EvidenceClass c = ClassifyEvidence(8, Body(a, b, 0.3, true));
    ASSERT_EQ(c.BlockKind, kBlockKindBody);
    const int na = static_cast<int>(utf8::RuneCount(CompareClean(a)));
    const int nb = static_cast<int>(utf8::RuneCount(CompareClean(b)));
    for (const EvidenceRuneSpan& s : c.SentenceSpansA) EXPECT_TRUE(s.Start >= 0 && s.Start < s.End && s.End <= na);
    for (const EvidenceRuneSpan& s : c.EqualSpansB) EXPECT_TRUE(s.Start >= 0 && s.Start < s.End && s.End <= nb);
    for (const DiffSpan& d : c.DiffSpans) EXPECT_TRUE(d.EndA <= na && d.EndB <= nb);
    if (c.BodyRange == kBodyRangeSentence) {
      ++sentenceScale;
      // substr counts bytes: 9 bytes are three Han characters in UTF-8, enough to show that the
      // start of the shared paragraph is in the equal text.
      EXPECT_NE(c.EqualTextA.find(CompareClean(body[i].Text).substr(0, 9)), std::string::npos);
    }
  }
  // Without this the test would pass even if no pair reached the sentence scale, since the check
  // above runs only there.
  EXPECT_GT(sentenceScale, 0);
}

}  // namespace
}  // namespace tendra::similarity
