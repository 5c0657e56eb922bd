/*
 * Pins which paragraphs enter the main chain and what the two finishing passes may change in a
 * match list. Each case builds bare matches from two texts, sets just the flags under test and
 * runs one pass, so an evidence record that appears afterwards was made by that pass.
 */
#include "backend/domain/similarity/main_chain.h"

#include <gtest/gtest.h>

#include "backend/domain/similarity/anchor_evidence.h"

namespace tendra::similarity {
namespace {

SegmentMatch M(std::string a, std::string b) {
  SegmentMatch m;
  m.TextA = std::move(a);
  m.TextB = std::move(b);
  return m;
}

TEST(MainChainTest, ComparableBodyParagraphsOnly) {
  std::vector<normalize::Paragraph> ps(4);
  for (int i = 0; i < 4; ++i) {
    ps[static_cast<size_t>(i)].Index = i;
    ps[static_cast<size_t>(i)].Text = "投标人应当按照招标文件的要求编制投标文件";
  }
  // Paragraphs 1 and 2 each break one condition, a table-cell path and the excluded mark, so only
  // 0 and 3 may come through.
  ps[1].PathKey = "t/0/r/1/c/0/p/0";
  ps[2].Excluded = true;
  const std::vector<normalize::Paragraph> chain = paragraphsForMainChain(ps);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].Index, 0);
  EXPECT_EQ(chain[1].Index, 3);
}

TEST(DiffStructTest, AttachedOnlyToEvidencedMatchesWithDifferentCleanTexts) {
  std::vector<SegmentMatch> ms{M("甲乙", "甲丙"), M("甲乙", "甲丙"), M("投标 人", "投标人"), M("甲乙", "甲乙")};
  ms[0].IsTableCellMatch = true;
  ms[2].IsDualEvidence = true;
  ms[3].IsDualEvidence = true;
  AttachDiffStructGlobal(ms);
  ASSERT_TRUE(ms[0].AnchorEvidence);
  // The spans are half-open rune ranges, A then B: "甲乙" and "甲丙" differ in [1, 2) on both sides.
  EXPECT_EQ(ms[0].AnchorEvidence->DiffStruct(), (std::vector<DiffSpan>{{1, 2, 1, 2}}));
  EXPECT_TRUE(ms[0].AnchorEvidence->Tier.empty());
  EXPECT_FALSE(ms[1].AnchorEvidence) << "no flag and no evidence: left alone";
  EXPECT_FALSE(ms[2].AnchorEvidence) << "the clean forms are identical";
  EXPECT_FALSE(ms[3].AnchorEvidence);
  // Spans already present stay.
  ms[0].AnchorEvidence->SetDiffStruct({{0, 1, 0, 1}});
  AttachDiffStructGlobal(ms);
  EXPECT_EQ(ms[0].AnchorEvidence->DiffStruct(), (std::vector<DiffSpan>{{0, 1, 0, 1}}));
}

// The case with two spaces has 13 runes and 11 without them, so it turns red at 8. The heading
// case has the same long text as the first, so the heading flag alone keeps it blue.
TEST(ExactRedTest, IdenticalTextsOfEnoughRunes) {
  struct Case {
    std::string text;
    bool heading;
    bool red;
  } cases[] = {
      {"投标人应当按照招标文件", false, true},
      {"投标报价 一览表", false, false},  // eight runes, seven once cleaned
      {"投标报价一览表", false, false},   // seven runes
      {"我方 承诺 在投标有效期内", false, true},
      {"投标人应当按照招标文件", true, false},
  };
  for (const Case& c : cases) {
    std::vector<SegmentMatch> ms{M(c.text, c.text)};
    ms[0].IsHeadingMatch = c.heading;
    ms[0].EvidenceTier = "blue";
    enforceExactRedFinal(8, ms);
    EXPECT_EQ(ms[0].EvidenceTier, c.red ? "red" : "blue") << c.text;
    EXPECT_EQ(ms[0].AnchorEvidence && ms[0].AnchorEvidence->Reason == "exact:red", c.red) << c.text;
  }
  // The texts differ by the final full stop alone. Both are longer than the 8 runes that a minN of
  // 0 falls back to, so only the byte comparison can keep the tier empty.
  std::vector<SegmentMatch> differ{M("投标人应当按照招标文件", "投标人应当按照招标文件。")};
  enforceExactRedFinal(0, differ);
  EXPECT_TRUE(differ[0].EvidenceTier.empty());
}

}  // namespace
}  // namespace tendra::similarity
