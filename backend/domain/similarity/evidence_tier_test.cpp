/*
 * Tests the tier rules on texts made of runs with known rune counts, so the expected tier and code
 * follow from the length of the shared run. Match builds a bare match that reaches the last rule
 * unless a test sets a flag, a winnow score or anchor evidence on it. The single-match rules come
 * first, then the slice that drops and keeps matches, then the gate alone and the exact-literal
 * mark.
 */
#include "backend/domain/similarity/evidence_tier.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"
#include "backend/domain/similarity/anchor_evidence.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;


SegmentMatch Match(std::string a, std::string b) {
  SegmentMatch m;
  m.TextA = std::move(a);
  m.TextB = std::move(b);
  return m;
}

// Missing evidence and evidence without codes both give an empty list, so tests that must tell
// them apart look at has_value as well.
std::vector<std::string> Codes(const SegmentMatch& m) { return m.Evidence ? m.Evidence->ReasonCodes : std::vector<std::string>{}; }

// With a minimum of 8, a shared run of 13 runes is orange and one of 9 is blue. In the first row
// the added blank and zero-width space vanish in cleaning, leaving 8 equal runes, which just meets
// the default that a minimum of 0 stands for.
TEST(ClassifyEvidenceTest, ByMinOverlap) {
  struct Case {
    std::string a, b;
    int minN;
    const char* tier;
    std::vector<std::string> codes;
  } cases[] = {
      {HanRun(0x4E00, 8), " " + HanRun(0x4E00, 8) + "\u200B", 0, "red", {"exact:8"}},  // equal once cleaned
      {HanRun(0x4E00, 7), HanRun(0x4E00, 7), 8, "", {}},
      {"子丑" + HanRun(0x4E00, 13) + "寅卯", "辰巳" + HanRun(0x4E00, 13) + "午未", 8, "orange", {"anchor:13"}},
      // No boundary test here: a run inside words still counts.
      {"子丑" + HanRun(0x4E00, 9) + "寅卯", "辰巳" + HanRun(0x4E00, 9) + "午未", 8, "blue", {"anchor:9"}},
      {HanRun(0x4E00, 20), HanRun(0x5000, 20), 8, "", {}},
      {"", "", 8, "", {}},
  };
  for (const Case& c : cases) {
    const ClassifiedEvidence got = ClassifyEvidenceByMinOverlap(c.a, c.b, c.minN);
    EXPECT_EQ(got.Tier, c.tier) << c.a;
    EXPECT_EQ(got.Evidence.has_value(), !c.codes.empty()) << c.a;
    if (got.Evidence) {
      EXPECT_EQ(got.Evidence->ReasonCodes, c.codes) << c.a;
    }
  }
}

TEST(AnnotateEvidenceTierTest, RuleOrder) {
  SegmentMatch heading = Match("第一章", "附录");
  heading.IsHeadingMatch = true;
  // The preset red shows that the heading rule overwrites a tier, where dual evidence below keeps
  // its own.
  heading.EvidenceTier = "red";
  heading = annotateEvidenceTier(8, heading);
  EXPECT_EQ(heading.EvidenceTier, "blue");
  EXPECT_EQ(heading.EvidenceScale, "chapter");
  EXPECT_EQ(Codes(heading), std::vector<std::string>{"feat.chapter_heading"});

  SegmentMatch hint = Match("甲", "乙");
  hint.WinnowScore = 0.3;
  hint = annotateEvidenceTier(8, hint);
  EXPECT_EQ(hint.EvidenceTier, "blue");
  EXPECT_EQ(hint.EvidenceScale, "paragraph");
  EXPECT_EQ(Codes(hint), std::vector<std::string>{"fingerprint:hint"});

  // Winnow score and dual evidence: dual evidence wins. Its codes are not
  // repeated and the coverage is written with two decimals.
  SegmentMatch dual = Match("甲", "乙");
  dual.WinnowScore = 0.3;
  dual.IsDualEvidence = true;
  dual.EvidenceTier = "orange";
  dual.Evidence = MatchEvidence{{"anchor:30"}, {}, {}};
  dual.AnchorEvidence = std::make_shared<AnchorEvidence>();
  dual.AnchorEvidence->Reason = "anchor:30";
  dual.AnchorEvidence->Coverage = 0.456;
  dual = annotateEvidenceTier(8, dual);
  EXPECT_EQ(dual.EvidenceTier, "orange");
  EXPECT_EQ(dual.EvidenceScale, "paragraph");
  EXPECT_EQ(Codes(dual), (std::vector<std::string>{"anchor:30", "coverage:0.46"}));
  // A second pass finds both codes present and adds nothing.
  dual = annotateEvidenceTier(8, dual);
  EXPECT_EQ(Codes(dual), (std::vector<std::string>{"anchor:30", "coverage:0.46"}));

  SegmentMatch bare = Match("甲", "乙");
  // With neither tier nor evidence set, the rule fills in blue and an evidence object that has no
  // codes.
  bare.IsDualEvidence = true;
  bare = annotateEvidenceTier(8, bare);
  EXPECT_EQ(bare.EvidenceTier, "blue");
  ASSERT_TRUE(bare.Evidence.has_value());
  EXPECT_TRUE(bare.Evidence->ReasonCodes.empty());

  // The last rule replaces an earlier tier.
  SegmentMatch plain = Match(HanRun(0x4E00, 5), HanRun(0x5000, 5));
  plain.EvidenceTier = "red";
  plain.Evidence = MatchEvidence{{"exact:9"}, {}, {}};
  plain = annotateEvidenceTier(8, plain);
  EXPECT_EQ(plain.EvidenceTier, "");
  EXPECT_FALSE(plain.Evidence.has_value());
}

TEST(AnnotateEvidenceTierTest, TableCells) {
  SegmentMatch cell = Match(HanRun(0x4E00, 8), HanRun(0x4E00, 8));
  cell.IsTableCellMatch = true;
  cell = annotateEvidenceTier(0, cell);
  EXPECT_EQ(cell.EvidenceTier, "red");
  EXPECT_EQ(Codes(cell), std::vector<std::string>{"cell-exact:8"});

  SegmentMatch shortCell = Match(HanRun(0x4E00, 7), HanRun(0x4E00, 7));
  shortCell.IsTableCellMatch = true;
  shortCell.EvidenceTier = "blue";
  EXPECT_EQ(annotateEvidenceTier(8, shortCell).EvidenceTier, "");
  // annotateEvidenceTier took a copy, so this cell still carries its blue tier when it enters the
  // slice. Its 7 runes are under the gate of 8, and the tier does not save it.
  EXPECT_TRUE(annotateEvidenceTierSlice(8, {shortCell}).empty());
}

TEST(AnnotateEvidenceTierTest, SliceKeepsOrderAndDropsWhatShowsTooLittle) {
  SegmentMatch exact = Match(HanRun(0x4E00, 8), HanRun(0x4E00, 8));
  // The index serves as a label that shows which matches survive and in what order.
  exact.SegAIndex = 1;
  SegmentMatch seven = Match(HanRun(0x4E00, 7), HanRun(0x4E00, 7));  // below the gate
  seven.SegAIndex = 2;
  SegmentMatch heading = Match("总", "则");
  heading.IsHeadingMatch = true;
  heading.SegAIndex = 3;
  SegmentMatch nothing = Match(HanRun(0x4E00, 20), HanRun(0x5000, 20));
  nothing.SegAIndex = 4;
  // Dual evidence with a long anchor passes the gate even though its texts
  // differ entirely after cleaning.
  SegmentMatch dual = Match("甲乙", "丙丁");
  dual.IsDualEvidence = true;
  dual.AnchorEvidence = std::make_shared<AnchorEvidence>();
  dual.AnchorEvidence->MaxAnchor = 9;
  dual.SegAIndex = 5;
  SegmentMatch dualShort = dual;
  // The copy above shares its anchor evidence with dual through the pointer. Without a new object,
  // setting 7 here would also lower dual from 9 and drop it from the result.
  dualShort.AnchorEvidence = std::make_shared<AnchorEvidence>();
  dualShort.AnchorEvidence->MaxAnchor = 7;
  dualShort.SegAIndex = 6;
  SegmentMatch orange = Match("子丑" + HanRun(0x4E00, 13) + "寅卯", "辰巳" + HanRun(0x4E00, 13) + "午未");
  orange.SegAIndex = 7;

  const std::vector<SegmentMatch> kept =
      annotateEvidenceTierSlice(8, {exact, seven, heading, nothing, dual, dualShort, orange});
  std::vector<int> idx;
  for (const SegmentMatch& m : kept) idx.push_back(m.SegAIndex);
  // 2 falls for its 7 runes, 4 for sharing nothing and 6 for its anchor of 7. The heading stays
  // with one rune on each side because the gate does not apply to headings.
  EXPECT_EQ(idx, (std::vector<int>{1, 3, 5, 7}));
  EXPECT_EQ(kept[0].EvidenceTier, "red");
  EXPECT_EQ(kept[3].EvidenceTier, "orange");
}

TEST(MinGateTest, Table) {
  // The texts share nothing, so the anchor of 8 alone decides: it meets a minimum of 8, and at 9
  // the gate falls back to the overlap, which is too small.
  SegmentMatch withAnchor = Match("甲乙", "丙丁");
  withAnchor.AnchorEvidence = std::make_shared<AnchorEvidence>();
  withAnchor.AnchorEvidence->MaxAnchor = 8;
  // A hint is let through before its texts are looked at, so empty ones do not matter.
  SegmentMatch hint = Match("", "");
  hint.WinnowScore = 0.2;
  struct Case {
    const char* name;
    SegmentMatch m;
    int minN;
    bool below;
  } cases[] = {
      {"identical, minN runes", Match(HanRun(0x4E00, 8), HanRun(0x4E00, 8)), 0, false},
      {"identical, one fewer", Match(HanRun(0x4E00, 7), HanRun(0x4E00, 7)), 8, true},
      {"blanks do not count", Match("甲乙丙 丁戊己庚", "甲乙丙 丁戊己庚"), 8, true},
      {"anchor of minN", withAnchor, 8, false},
      {"anchor below a higher minN, no overlap", withAnchor, 9, true},
      {"overlap of 8 runes", Match("子" + HanRun(0x4E00, 8) + "丑", "寅" + HanRun(0x4E00, 8) + "卯"), 8, false},
      {"overlap of 7 runes", Match("子" + HanRun(0x4E00, 7) + "丑", "寅" + HanRun(0x4E00, 7) + "卯"), 8, true},
      {"fingerprint hint", hint, 8, false},
  };
  // The row with a blank has 8 runes but only 7 that count, which puts it below the gate.
  for (const Case& c : cases) EXPECT_EQ(evidenceBelowMinGate(c.minN, c.m), c.below) << c.name;
}

TEST(ExactLiteralMarkTest, SetsButNeverClears) {
  // Eight runes left after the number: too short to match on the stripped key.
  EXPECT_FALSE(annotateExactLiteral(Match("1. 投标文件应当密封", "投标文件应当密封。")).IsExactLiteral);
  // The two texts differ only in a comma and a final full stop, which the comparison ignores.
  EXPECT_TRUE(annotateExactLiteral(Match("投标文件，应当密封", "投标文件应当密封。")).IsExactLiteral);
  // An empty side skips the comparison, so the mark set beforehand must come through unchanged.
  SegmentMatch marked = Match("", "乙");
  marked.IsExactLiteral = true;
  EXPECT_TRUE(annotateExactLiteral(marked).IsExactLiteral);
}

}  // namespace
}  // namespace tendra::similarity
