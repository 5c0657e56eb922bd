#include "backend/domain/similarity/anchor_evidence.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;


TEST(TierTest, BandsAtMinN8) {
  struct Case {
    int anchor;
    const char* tier;
    const char* reason;
    const char* tableTier;
  } cases[] = {
      {28, "red", "anchor:28", "red"},        {27, "orange", "anchor:27", "orange"},
      {13, "orange", "anchor:13", "orange"},  {12, "blue", "anchor:12", "blue"},
      {8, "blue", "anchor:8", "blue"},        {7, "", "", "blue"},
  };
  for (const Case& c : cases) {
    for (int minN : {8, 0}) {
      const TierReason t = tierFromEvidence(c.anchor, minN);
      EXPECT_EQ(t.Tier, c.tier) << c.anchor << " minN " << minN;
      EXPECT_EQ(t.Reason, c.reason) << c.anchor;
      // The table bands never leave a tier empty; their caller gates first.
      EXPECT_EQ(tableTierOf(c.anchor, minN).Tier, c.tableTier) << c.anchor;
      EXPECT_EQ(tableTierOf(c.anchor, minN).Reason, "anchor:" + std::to_string(c.anchor));
    }
  }
  EXPECT_EQ(tierFromEvidence(32, 12).Tier, "red");
  EXPECT_EQ(tierFromEvidence(31, 12).Tier, "orange");
}

TEST(AnchorEvidenceTest, IdenticalTextsAreExactRed) {
  const std::string t = "投标文件应当密封 并加盖公章ABC";
  const auto ev = ScorePairAnchorsForDiag(8, t, t, false, false);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->Tier, "red");
  EXPECT_EQ(ev->Reason, "exact:16");  // every rune but the blank
  EXPECT_EQ(ev->MaxAnchor, 16);
  EXPECT_EQ(ev->AnchorTotal, 16);
  EXPECT_EQ(ev->Coverage, 1.0);
  EXPECT_TRUE(ev->DiffStruct().empty());
  EXPECT_FALSE(ev->SentenceScoped);
}

TEST(AnchorEvidenceTest, TextsWithoutSharedRunHaveNoEvidence) {
  EXPECT_EQ(ScorePairAnchorsForDiag(8, HanRun(0x4E00, 20), HanRun(0x6000, 20), false, false), nullptr);
  EXPECT_EQ(ScorePairAnchorsForDiag(8, "", "", false, false), nullptr);
  EXPECT_EQ(ScorePairAnchorsForDiag(8, "\xFF\xFE", "\xFF\xFE", false, false), nullptr);
}

// han Han runes then filler that counts nothing (five-digit groups), the same
// on both sides but for the last rune of B, so the shared run covers han of
// the longer text's runes.
std::pair<std::string, std::string> CoveragePair(int han, int total) {
  std::string filler;
  while (static_cast<int>(utf8::RuneCount(filler)) < total - han) filler += "12345,";
  std::u32string a = utf8::ToRunes(HanRun(0x4E00, han) + filler);
  a.resize(static_cast<size_t>(total));
  std::u32string b = a;
  b.back() = U'x';
  return {utf8::FromRunes(a), utf8::FromRunes(b)};
}

TEST(AnchorEvidenceTest, HalfCoverageStaysInParagraphScope) {
  const auto [a50, b50] = CoveragePair(5000, 10000);
  const auto half = ScorePairAnchorsForDiag(8, a50, b50, false, false);
  ASSERT_NE(half, nullptr);
  EXPECT_DOUBLE_EQ(half->Coverage, 0.5);
  EXPECT_FALSE(half->SentenceScoped);
  EXPECT_EQ(half->Tier, "red");
  EXPECT_EQ(half->Reason, "anchor:5000");
  EXPECT_EQ(half->DiffStruct(), (std::vector<DiffSpan>{{9999, 10000, 9999, 10000}}));

  const auto [a49, b49] = CoveragePair(4999, 10000);
  const auto below = ScorePairAnchorsForDiag(8, a49, b49, false, false);
  ASSERT_NE(below, nullptr);
  EXPECT_DOUBLE_EQ(below->Coverage, 0.4999);
  EXPECT_TRUE(below->SentenceScoped);
  EXPECT_EQ(below->MaxAnchor, 4999);  // the paragraph's value
  ASSERT_EQ(below->SentenceBlocks.size(), 1u);
  EXPECT_EQ(below->Tier, "red");
}

TEST(AnchorEvidenceTest, BlueTierNeedsABoundaryOnOneSide) {
  const std::string shared = HanRun(0x4E00, 8);
  // The run sits inside words on both sides: the tier goes, the figures stay.
  const auto inside = ScorePairAnchorsForDiag(8, "子丑寅卯" + shared + "辰巳午未", "申酉戌亥" + shared + "天地玄黄",
                                              false, false);
  ASSERT_NE(inside, nullptr);
  EXPECT_FALSE(inside->SentenceScoped);
  EXPECT_EQ(inside->Tier, "");
  EXPECT_EQ(inside->Reason, "");
  EXPECT_EQ(inside->MaxAnchor, 8);
  EXPECT_EQ(inside->AnchorTotal, 8);
  EXPECT_DOUBLE_EQ(inside->Coverage, 0.5);
  EXPECT_EQ(inside->AnchorRuns, (std::vector<AnchorRun>{{4, 12, 4, 12}}));

  // A comma after the run on side B is enough.
  const auto marked = ScorePairAnchorsForDiag(8, "子丑寅卯" + shared + "辰巳午未", "申酉戌亥" + shared + "，天地玄",
                                              false, false);
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->Tier, "blue");
  EXPECT_EQ(marked->Reason, "anchor:8");
}

TEST(AnchorEvidenceTest, TableTiersSkipBoundaryAndSentenceScope) {
  const std::string a = "子丑寅卯辰巳" + HanRun(0x4E00, 10) + "午未申酉戌亥";
  const std::string b = "天地玄黄宇宙" + HanRun(0x4E00, 10) + "洪荒日月盈昃";
  const auto table = ScorePairAnchorsForDiag(8, a, b, true, false);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Tier, "blue");
  EXPECT_EQ(table->Reason, "anchor:10");
  EXPECT_FALSE(table->SentenceScoped);  // coverage 10/22 would send a body pair there

  // Seven Han runes and a comma: a run, but below the gate.
  const std::string a7 = "子丑寅卯" + HanRun(0x4E00, 7) + "，午未申酉";
  const std::string b7 = "天地玄黄" + HanRun(0x4E00, 7) + "，洪荒日月";
  const auto low = ScorePairAnchorsForDiag(8, a7, b7, false, true);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->MaxAnchor, 0);
  EXPECT_EQ(low->Tier, "");
  EXPECT_EQ(low->Reason, "");
}

}  // namespace
}  // namespace tendra::similarity
