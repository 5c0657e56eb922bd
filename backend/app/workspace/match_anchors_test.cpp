/*
 * Tests the conversion of display matches to compare anchors and back, and the resolving of the
 * texts shown for a stored segment. The round-trip test fills one record, converts it both ways
 * and compares the result with a copy whose untravelled fields are cleared. The text test runs a
 * table of segments against the same four-paragraph layout on both sides, so the cases differ only
 * in their segment.
 */
#include "backend/app/workspace/match_anchors.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/match_texts.h"
#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the namespace of
// MatchTexts and not in the unnamed one below; a failed comparison then prints the four texts.
void PrintTo(const MatchTexts& t, std::ostream* os) {
  *os << "{" << t.MatchA << " | " << t.MatchB << " | " << t.FullA << " | " << t.FullB << "}";
}

namespace {

// A field left at its default would compare equal even if the conversion lost it, so a newly
// shared field needs a non-default value here.
MatchAnchorDTO Full() {
  MatchAnchorDTO m;
  m.ID = "seg-1";
  m.SegAIndex = 3;
  m.SegBIndex = 4;
  m.SegANormID = "na";
  m.SegBNormID = "nb";
  m.Score = 0.75;
  m.PaintCoverage = 0.4;
  m.HighlightLevel = "medium";
  m.TextA = "甲";
  m.TextB = "乙";
  m.TextARaw = "<w:t>甲</w:t>";
  m.TextAPreview = "甲";
  m.TextBPreview = "乙";
  m.ExcludedByTender = true;
  m.EntityKinds = {"电话"};
  m.PageA = 2;
  m.PageLabelB = "ii";
  m.ParseBlockIDA = "a/b3";
  m.MatchTier = "fragment";
  m.OverlapRunes = 7;
  m.OverlapPreview = "甲";
  m.SectionID = "s1";
  m.SectionTitle = "总则";
  m.ClusterID = "b2";
  m.ClusterSize = 3;
  m.SentenceHits = {{0, 1, 0.5, "甲", "乙", "甲", 1, 2, 3, 4, "sentence"}};
  m.SpanA = MatchSpanDTO{3, "a/b3", 1, 5, 10, 22, 101, 105};
  m.ExtraSpansB = {MatchSpanDTO{5, "b/b5", 0, 2, 30, 36, 200, 202}};
  m.NearExactMode = "approx";
  m.EvidenceTier = "orange";
  m.Evidence = MatchEvidenceDTO{std::vector<std::string>{"anchor:12"}, {"lex"}, {"feat"}, 12, 0.4, 3, 4};
  m.EvidenceScale = "paragraph";
  m.DiffStructJSON = "[]";
  m.SentenceBlocksJSON = "[]";
  m.IsTableRowMatch = true;
  m.TableRowA = TableRowKeyDTO{1, 2, 3, {0, 1, 2}, {2, 3}};
  m.Mark = MatchMarkDTO{"span"};
  m.PaintIr = PaintIRDTO{"1", {{0, 1, "tier"}}, {}};
  m.Tier = "orange";
  m.BlockKind = "table";
  m.EqualTextA = "甲";
  m.EqualSpansA = {{0, 1}};
  // An optional that holds an empty list differs from one without a value, so the test can tell
  // that this was dropped.
  m.DiffStruct = std::vector<DiffSpanDTO>{};
  return m;
}

TEST(MatchAnchorConversion, RoundTripKeepsSharedFieldsAndDropsWireOnlyOnes) {
  const MatchAnchorDTO m = Full();
  auto back = matchAnchorsToDTO(matchAnchorsFromDTO({m}));
  ASSERT_EQ(back.size(), 1u);
  MatchAnchorDTO want = m;
  want.TextARaw.clear();
  want.Mark.reset();
  want.PaintIr.reset();
  want.Tier.clear();
  want.BlockKind.clear();
  want.EqualTextA.clear();
  want.EqualSpansA.clear();
  want.DiffStruct.reset();
  // The four numbers after the lists in Full (12, 0.4, 3, 4) return as defaults.
  want.Evidence = MatchEvidenceDTO{std::vector<std::string>{"anchor:12"}, {"lex"}, {"feat"}};
  EXPECT_EQ(back[0], want);
  EXPECT_TRUE(matchAnchorsFromDTO({}).empty());
  EXPECT_TRUE(matchAnchorsToDTO({}).empty());
}

TEST(MatchAnchorConversion, CountsMatchesNotExcludedAsTenderText) {
  MatchAnchorDTO excluded;
  excluded.ExcludedByTender = true;
  EXPECT_EQ(countVisibleMatchAnchorsDTO({}), 0);
  EXPECT_EQ(countVisibleMatchAnchorsDTO({excluded, excluded}), 0);
  EXPECT_EQ(countVisibleMatchAnchorsDTO({excluded, MatchAnchorDTO{}, MatchAnchorDTO{}}), 2);
}

using testing::Layout;
using testing::Segment;

TEST(ResolveMatchTexts, ParagraphRowAndFallbacks) {
  // Indexes 0 and 1 are plain paragraphs; 2 and 3 are two cells of one table row.
  auto a = Layout({{"第一段"}, {"投标报价包括设备费运输费安装费。"}, {"序号", "t/0/r/0/c/0/p/0"}, {"名称", "t/0/r/0/c/1/p/0"}},
                  "a");
  auto b = a;

  struct Case {
    const char* name;
    compare::SegmentRecord seg;
    MatchTexts want;
  } cases[] = {
      {"an index that no longer exists resolves through the normalized id",
       [] {
         // Index 40 is beyond the four paragraphs, so side A needs the id; its blanks check the
         // trimming.
         auto s = Segment("1", 40, 1, 0.9, "设备费", "设备费");
         s.SegANormID = " a-n1 ";
         return s;
       }(),
       {"设备费", "设备费", "投标报价包括设备费运输费安装费。", "投标报价包括设备费运输费安装费。"}},
      {"an empty stored text takes the paragraph text",
       Segment("2", 1, 1, 0.9, "", "<w:p><w:r><w:t>设备费</w:t></w:r></w:p>"),
       {"投标报价包括设备费运输费安装费。", "设备费", "投标报价包括设备费运输费安装费。",
        "投标报价包括设备费运输费安装费。"}},
      {"a paragraph that cannot be found keeps the stored text", Segment("3", 40, 41, 0.9, " 甲 ", "乙"),
       {"甲", "乙", "甲", "乙"}},
      {"a table row is the row's combined text, from views derived on the spot",
       [] {
         auto s = Segment("4", 2, 2, 0.9, "序号  ·  名称", "序号  ·  名称");
         s.MatchKind = "table_row";
         return s;
       }(),
       // markup stripping folds the separator's double blanks
       {"序号 · 名称", "序号 · 名称", "序号 · 名称", "序号 · 名称"}},
      {"a table row that is not found keeps the stored texts even with a paragraph there",
       [] {
         // Index 1 is a paragraph outside the table. Falling back to it would return the long
         // sentence as the full text.
         auto s = Segment("5", 1, 1, 0.9, "设备费", "设备费");
         s.MatchKind = "table_row";
         return s;
       }(),
       {"设备费", "设备费", "设备费", "设备费"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveMatchTexts(a, b, {}, c.seg, {}), c.want) << c.name;
}

}  // namespace
}  // namespace tendra::app
