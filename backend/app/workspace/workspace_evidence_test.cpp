/*
 * Checks how matches between two documents get their evidence scale, kind, tier, level and
 * cluster. Body builds a red match with two sentences and the stored block list a test needs, and
 * projectSentenceTierRows either splits it into one row per block or leaves it as one. The
 * classification tests build paragraphs with Layout and point matches at them by index. The
 * clustering and tier functions change the match vector in place, so those tests build fresh
 * matches for each case and read the same vector afterwards.
 */
#include "backend/app/workspace/workspace_evidence.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/domain/similarity/sentence_blocks.h"

namespace tendra::app {
namespace {

using testing::Layout;

// A result of 0 does not prove a first block: it also stands for a missing marker, a non-numeric
// tail, a negative number, or one too large for int, such as 99999999999. Since the last marker
// decides, "seg#sent1#sent12" gives 12.
TEST(SentenceBlockIndex, ReadsTheNumberAfterTheLastMarker) {
  struct Case {
    const char* id;
    int want;
  } cases[] = {{"seg-1", 0},        {"seg-1#sent0", 0}, {"seg-1#sent3", 3},  {"seg#sent1#sent12", 12},
               {"seg-1#sentx", 0},  {"seg-1#sent2a", 0}, {"seg-1#sent-4", 0}, {"seg-1#sent", 0},
               {"seg#sent99999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(sentenceBlockIndex(c.id), c.want) << c.id;
}

MatchAnchorDTO Body(std::string id, std::string level, std::string blocks) {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.HighlightLevel = std::move(level);
  // The first sentence takes runes 0 to 20 with its full stop at 20, the second runes 21 to 38
  // with its full stop at 38. Blocks ending at 20 and 38 therefore leave the full stops out, as
  // ends are exclusive.
  m.TextA = "投标人应当按照招标文件的要求编制投标文件。质量保证期自验收合格之日起计算三年。";
  m.TextB = m.TextA;
  m.EvidenceTier = "red";
  m.SentenceBlocksJSON = std::move(blocks);
  // A non-empty value here lets the projection test show that split rows have this column cleared.
  m.DiffStructJSON = "[]";
  return m;
}

// Each row takes its tier from its block, while its level also depends on the match: orange lowers
// high to medium but does not raise low. Both rows keep the whole stored list, so the number in
// the ID suffix is what tells which block a row shows.
TEST(SentenceTierRows, TwoStoredBlocksReplaceTheMatch) {
  const std::string blocks =
      R"([{"tier":"orange","reason":"anchor:12","startA":0,"endA":20,"startB":0,"endB":20},)"
      R"({"tier":"blue","startA":21,"endA":38,"startB":21,"endB":38}])";
  auto rows = projectSentenceTierRows(8, Body("s1", "high", blocks));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, "s1#sent0");
  EXPECT_EQ(rows[1].ID, "s1#sent1");
  for (const auto& r : rows) {
    EXPECT_EQ(r.EvidenceScale, "sentence");
    EXPECT_EQ(r.DiffStructJSON, "");
    EXPECT_EQ(r.SentenceBlocksJSON, blocks);
  }
  EXPECT_EQ(rows[0].EvidenceTier, "orange");
  EXPECT_EQ(rows[0].HighlightLevel, "medium") << "orange under a high match";
  ASSERT_TRUE(rows[0].Evidence);
  EXPECT_EQ(rows[0].Evidence->ReasonCodes, (std::vector<std::string>{"anchor:12"}));
  EXPECT_EQ(rows[1].HighlightLevel, "low");
  EXPECT_FALSE(rows[1].Evidence) << "a block without reason adds no evidence";

  auto low = projectSentenceTierRows(8, Body("s2", "low", blocks));
  EXPECT_EQ(low[0].HighlightLevel, "low") << "orange leaves low alone";
}

// Each case copies the one before and removes its trigger, so that a single condition keeps the
// match whole: no blocks, the table row flag, the chapter scale, then the fingerprint reason code.
// All but the first hold a valid block that would otherwise be projected.
TEST(SentenceTierRows, MatchesThatStayOneRow) {
  auto empty = projectSentenceTierRows(8, Body("s1", "high", "[]"));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].ID, "s1");

  auto table = Body("t1", "high", R"([{"tier":"red","startA":0,"endA":5,"startB":0,"endB":5}])");
  table.IsTableRowMatch = true;
  EXPECT_EQ(projectSentenceTierRows(8, table).size(), 1u);
  auto chapter = table;
  chapter.IsTableRowMatch = false;
  chapter.EvidenceScale = "chapter";
  EXPECT_EQ(projectSentenceTierRows(8, chapter).size(), 1u);
  auto fingerprint = chapter;
  fingerprint.EvidenceScale.clear();
  fingerprint.Evidence = MatchEvidenceDTO{std::vector<std::string>{"fingerprint:hint"}};
  EXPECT_EQ(projectSentenceTierRows(8, fingerprint).size(), 1u);
}

// Broken JSON counts as absent rather than as an error. The number of computed rows is left open
// here; the test only needs at least one, with a valid list written over the broken text.
TEST(SentenceTierRows, UnparsableBlocksAreComputedFromTheTexts) {
  auto rows = projectSentenceTierRows(8, Body("s1", "high", "{broken"));
  ASSERT_FALSE(rows.empty());
  // Either way the stored column now holds a valid list.
  EXPECT_TRUE(similarity::ParseSentenceBlocksJSON(rows[0].SentenceBlocksJSON).valid);
  EXPECT_NE(rows[0].SentenceBlocksJSON, "{broken");
}

// The rejected pairs are level 2 against level 1, body against body, and index 9, which is past
// the end of b and must give an empty scale instead of an out-of-range read.
TEST(HeadingPairScale, SameLevelHeadingsOnly) {
  auto a = Layout({{"第一章 总则", "", true, 1}, {"1.1 说明", "", true, 2}, {"正文"}}, "a");
  auto b = Layout({{"第一章 总则", "", true, 1}, {"正文"}}, "b");
  EXPECT_EQ(headingPairScale(a, b, 0, 0), "chapter");
  EXPECT_EQ(headingPairScale(a, b, 1, 0), "");
  EXPECT_EQ(headingPairScale(a, b, 2, 1), "");
  EXPECT_EQ(headingPairScale(a, b, 0, 9), "");
}

TEST(EvidenceClasses, TableRowWinsOverHeadingsAndBodyGetsDiffs) {
  auto a = Layout({{"第一章 总则", "", true, 1}, {"投标人应当按照招标文件的要求编制投标文件"}}, "a");
  auto b = Layout({{"第一章 总则", "", true, 1}, {"投标人应当按照招标文件的要求编写投标文件"}}, "b");
  std::vector<MatchAnchorDTO> ms(3);
  ms[0].SegAIndex = 0;
  ms[0].SegBIndex = 0;
  ms[0].TextA = ms[0].TextB = "第一章 总则";
  ms[0].IsTableRowMatch = true;
  // The copy differs from the first match only in the table flag, which shows that the flag alone
  // turns a heading pair into a table match.
  ms[1] = ms[0];
  ms[1].IsTableRowMatch = false;
  ms[2].SegAIndex = 1;
  ms[2].SegBIndex = 1;
  ms[2].TextA = a[1].Text;
  ms[2].TextB = b[1].Text;
  attachEvidenceClasses(8, ms, a, true, b);
  EXPECT_EQ(ms[0].BlockKind, "table");
  EXPECT_EQ(ms[1].BlockKind, "heading");
  EXPECT_FALSE(ms[1].DiffStruct) << "only body matches get their differences here";
  EXPECT_EQ(ms[2].BlockKind, "body");
  ASSERT_TRUE(ms[2].DiffStruct);
  ASSERT_EQ(ms[2].DiffStruct->size(), 1u);
  // The texts differ only in 制 against 写. Fourteen runes precede 编 at index 14, so the differing
  // rune is the half-open span 15 to 16.
  EXPECT_EQ((*ms[2].DiffStruct)[0].DisplayStartA, 15);
  EXPECT_EQ((*ms[2].DiffStruct)[0].DisplayEndA, 16);

  auto counts = ms;
  // The copies still carry the differences from the first call, so they must be cleared before the
  // call without the switch can prove anything.
  for (auto& m : counts) m.DiffStruct.reset();
  attachEvidenceClasses(8, counts, a, false, b);
  EXPECT_FALSE(counts[2].DiffStruct) << "no difference work without the switch";
}

TEST(MapEqualSpansToDisplay, DropsSpansThatDoNotMap) {
  // The compare form drops the blanks, so clean runes 0..4 are display runes 0..5.
  auto spans = mapEqualSpansToDisplay("甲乙 丙丁", {{0, 4}, {3, 9}, {-1, 2}, {2, 2}});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], (EvidenceRuneSpanDTO{0, 5}));
  EXPECT_TRUE(mapEqualSpansToDisplay("", {{0, 1}}).empty());
}

// The allowed index gap is two inside a shared section and one without sections. A step from 10
// back to 2 on B does not split the cluster, so the B side is not held to the same distance
// backwards.
TEST(AssignMatchBlocks, NeighboursShareACluster) {
  struct Case {
    const char* name;
    std::string section;
    int a1, b1, a2, b2;
    bool together;
  } cases[] = {
      {"same section, two apart", "s1", 3, 10, 5, 12, true},
      {"same section, three apart on A", "s1", 3, 10, 6, 10, false},
      {"no sections, one apart", "", 3, 10, 4, 11, true},
      {"no sections, two apart on A", "", 3, 10, 5, 10, false},
      {"same section, a step back on B", "s1", 3, 10, 4, 2, true},
  };
  for (const auto& c : cases) {
    std::vector<MatchAnchorDTO> ms(2);
    ms[0].SegAIndex = c.a1;
    ms[0].SegBIndex = c.b1;
    ms[1].SegAIndex = c.a2;
    ms[1].SegBIndex = c.b2;
    ms[0].SectionID = ms[1].SectionID = c.section;
    assignMatchBlocks(ms);
    EXPECT_EQ(ms[0].ClusterID, "b0") << c.name;
    EXPECT_EQ(ms[1].ClusterID, c.together ? "b0" : "b1") << c.name;
    EXPECT_EQ(ms[0].ClusterSize, c.together ? 2 : 1) << c.name;
  }
  std::vector<MatchAnchorDTO> one(1);
  assignMatchBlocks(one);
  EXPECT_EQ(one[0].ClusterID, "b0");
  EXPECT_EQ(one[0].ClusterSize, 1);
}

// Red forces high and blue forces low whatever the level was. Orange gives medium unless the level
// is already low, and an empty tier leaves the level as it is.
TEST(ReclassifyEvidenceTiers, LevelFollowsTierAndTierIsCopied) {
  struct Case {
    const char* level;
    const char* tier;
    const char* want;
  } cases[] = {{"low", "red", "high"},     {"high", "blue", "low"},      {"high", "orange", "medium"},
               {"", "orange", "medium"},   {"low", "orange", "low"},     {"medium", "", "medium"}};
  for (const auto& c : cases) {
    std::vector<MatchAnchorDTO> ms(1);
    ms[0].HighlightLevel = c.level;
    ms[0].EvidenceTier = c.tier;
    reclassifyEvidenceTiers(ms);
    EXPECT_EQ(ms[0].HighlightLevel, c.want) << c.level << "/" << c.tier;
    EXPECT_EQ(ms[0].Tier, c.tier);
  }
}

}  // namespace
}  // namespace tendra::app
