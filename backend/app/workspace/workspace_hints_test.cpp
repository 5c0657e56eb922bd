/*
 * Exercises fingerprint hints and section outlines on small synthetic documents. Fp, Paras, Sec
 * and At build segments, paragraphs, sections and matches whose indexes are the point of each
 * test, since hints, matches and sections meet only through paragraph indexes. The outline test
 * passes the alignments from buildWorkspaceOutlines on to the duplication statistics, so its steps
 * depend on their order.
 */
#include "backend/app/workspace/workspace_hints.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_outline.h"
#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

using testing::Layout;
using testing::ParaSpec;

constexpr const char* kT1 = "投标人承诺严格按照招标文件要求组织施工并确保工程质量达到合格标准";
constexpr const char* kT2 = "项目部配备专职安全员负责施工现场的日常安全检查与隐患整改工作";

compare::SegmentRecord Fp(std::string id, int a, int b, double score, std::string ta, std::string tb) {
  auto s = testing::Segment(std::move(id), a, b, score, std::move(ta), std::move(tb));
  s.MatchKind = "fingerprint";
  return s;
}

// Every paragraph has the same text, so in these tests only indexes and pages tell them apart.
std::vector<normalize::Paragraph> Paras(int n, const std::string& side) {
  return Layout(std::vector<ParaSpec>(static_cast<size_t>(n), ParaSpec{"正文"}), side);
}

TEST(FingerprintHints, MergedByTextPairInEitherOrder) {
  auto pa = Paras(12, "a");
  auto pb = Paras(12, "b");
  // The first three segments share one text pair, the third with its sides swapped, and form one
  // group. The last has no ID and points at paragraph 20 of a 12-paragraph side, which brings out
  // both fallbacks.
  std::vector<compare::SegmentRecord> fps{Fp("f1", 3, 7, 0.4, kT1, kT2), Fp("f2", 5, 9, 0.7, kT1, kT2),
                                          Fp("f3", 6, 8, 0.5, kT2, kT1), Fp("", 1, 20, 0.3, kT2, kT2)};
  fps[0].EvidenceScore = 0.33;
  auto hints = buildWorkspaceFingerprintHints(fps, {}, pa, pb);
  ASSERT_EQ(hints.size(), 2u);
  const auto& h = hints[0];
  EXPECT_EQ(h.ID, "f1");
  EXPECT_EQ(h.HitCount, 3) << "the swapped texts join the group";
  EXPECT_EQ(h.HitsA, (std::vector<int>{3, 5, 6}));
  // B indexes arrive as 7, 9, 8 and come out sorted, whereas Hits keeps each A index paired with
  // its own B index.
  EXPECT_EQ(h.HitsB, (std::vector<int>{7, 8, 9}));
  // The group takes its best winnow score, 0.7 from the second segment, but its ID and evidence
  // score come from the first.
  EXPECT_DOUBLE_EQ(h.WinnowScore, 0.7);
  EXPECT_DOUBLE_EQ(h.EvidenceScore, 0.33);
  EXPECT_EQ(h.PageA, pa[3].Page);
  EXPECT_EQ(h.ReasonCodes, (std::vector<std::string>{"fingerprint:hint"}));
  EXPECT_EQ(h.Hits[1], (FingerprintHitDTO{5, 9, pa[5].Page, pb[9].Page, pa[5].PageLabel, pb[9].PageLabel}));
  EXPECT_EQ(hints[1].ID, "fp-merged-1") << "no segment id";
  EXPECT_EQ(hints[1].PageB, 0) << "paragraph 20 is not in side B";
  EXPECT_EQ(hints[1].PageLabelB, "");
  Json j = ToJson(hints[1]);
  // A zero page is left out of the JSON rather than written as 0.
  EXPECT_FALSE(j.contains("pageB"));
  EXPECT_EQ(j.begin().key(), "id");
}

TEST(FingerprintHints, VisibleMatchesSuppressThem) {
  auto pa = Paras(12, "a");
  auto pb = Paras(12, "b");
  std::vector<compare::SegmentRecord> fps{Fp("f1", 3, 7, 0.4, kT1, kT2), Fp("f2", 4, 9, 0.4, kT2, kT1)};
  MatchAnchorDTO own;
  own.SegAIndex = 3;
  own.SegBIndex = 0;
  // The texts and B index differ from those of the hints, so only the A index can cause the
  // suppression: 3 directly, 4 through the extra span.
  own.TextA = "别的文本甲";
  own.TextB = "别的文本乙";
  MatchAnchorDTO member = own;
  member.SegAIndex = 1;
  member.ExtraSpansA = {MatchSpanDTO{4, "", 0, 2}};
  EXPECT_TRUE(buildWorkspaceFingerprintHints(fps, {own, member}, pa, pb).empty())
      << "A index on a match's own paragraph or on a table row member";
  own.ExcludedByTender = true;
  member.ExcludedByTender = true;
  // One hint, not two, because the two segments hold the same texts in swapped order and merge
  // once nothing covers them.
  EXPECT_EQ(buildWorkspaceFingerprintHints(fps, {own, member}, pa, pb).size(), 1u)
      << "tender-excluded matches suppress nothing";
  EXPECT_TRUE(buildWorkspaceFingerprintHints({}, {}, pa, pb).empty());
}

TEST(FingerprintHints, PreviewsCutAt120Runes) {
  std::string t120;
  // Twelve rounds of ten runes make exactly 120, the longest text shown uncut; one more rune
  // brings the ellipsis.
  for (int i = 0; i < 12; ++i) t120 += "甲乙丙丁戊己庚辛壬癸";
  auto hints = buildWorkspaceFingerprintHints({Fp("f", 0, 0, 0.5, t120 + "子", t120)}, {}, Paras(1, "a"),
                                              Paras(1, "b"));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].TextAPreview, t120 + "…");
  EXPECT_EQ(hints[0].TextBPreview, t120);
}

// ---- outlines --------------------------------------------------------------------

normalize::Section Sec(std::string id, std::string title, int start, int end, int level = 1) {
  normalize::Section s;
  s.ID = std::move(id);
  s.Title = std::move(title);
  s.Level = level;
  s.ParaStart = start;
  // The end is exclusive: a section from 0 to 6 does not hold paragraph 6.
  s.ParaEnd = end;
  return s;
}

MatchAnchorDTO At(int a, int b, std::string level, std::string tier = "red") {
  MatchAnchorDTO m;
  m.ID = "m" + std::to_string(a) + "-" + std::to_string(b);
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.HighlightLevel = std::move(level);
  m.EvidenceTier = std::move(tier);
  return m;
}

// The count is of distinct matched paragraphs, not matches. Two matches on paragraph 1 count once,
// and the first one sets that paragraph's level, so low followed by high stays low. A match
// without a level still counts and gives at least low risk.
TEST(Outlines, SectionStatistics) {
  auto paras = Paras(12, "a");
  const auto sec = Sec("s1", "第一章 总则", 0, 6);
  struct Case {
    const char* name;
    std::vector<MatchAnchorDTO> matches;
    int count;
    const char* risk;
  } cases[] = {
      {"low first, high later on one paragraph", {At(1, 0, "low"), At(1, 2, "high")}, 1, "low"},
      {"medium and low", {At(1, 0, "low"), At(2, 0, "medium")}, 2, "mid"},
      {"no levels", {At(1, 0, ""), At(3, 0, "")}, 2, "low"},
      {"high counts every matched paragraph", {At(1, 0, "high"), At(2, 0, "low"), At(4, 0, "")}, 3, "high"},
      {"outside the section", {At(6, 0, "high")}, 0, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sectionMatchStats(paras, c.matches, true, sec), (std::pair<int, std::string>{c.count, c.risk}))
        << c.name;
  }
  auto excluded = At(1, 0, "high");
  excluded.ExcludedByTender = true;
  EXPECT_EQ(sectionMatchStats(paras, {excluded}, true, sec).second, "none");
}

TEST(Outlines, DisplaySectionsAndCapabilities) {
  normalize::NormalizedDocument a;
  a.Paragraphs = Paras(12, "a");
  // Sections s1 and s1a overlap on purpose: a match on paragraph 3 belongs to both. s3 has the
  // same level as s1a but no match, and so drops out of the outline.
  a.Sections = {Sec("s0", "文首", 0, 1, 0), Sec("s1", "第一章 总则", 1, 5), Sec("s1a", "项目概况", 3, 5, 2),
                Sec("s2", "第二章 技术方案", 5, 9), Sec("s3", "附件说明", 9, 12, 2)};
  normalize::NormalizedDocument b = a;
  b.Paragraphs = Paras(12, "b");
  b.StructureCapability = "linear";
  // The capital in "Blue" checks that the tier is compared without regard to case when the
  // statistics skip blue matches.
  std::vector<MatchAnchorDTO> matches{At(3, 0, "medium"), At(6, 1, "high", "Blue")};
  auto out = buildWorkspaceOutlines(a, b, matches);
  EXPECT_TRUE(out.B.empty()) << "a linear document has no outline";
  std::vector<std::string> ids;
  for (const auto& s : out.A) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s1a", "s2"}))
      << "the one-paragraph preamble is left out; the non-major section with a match is placed by its start";
  EXPECT_EQ(out.A[0].RiskLevel, "mid");
  EXPECT_EQ(out.A[0].NormalizedID, "a-n1");
  EXPECT_EQ(out.A[1].MatchedCount, 1);
  EXPECT_EQ(out.A[2].RiskLevel, "high") << "a blue match still counts in the outline";
  ASSERT_FALSE(out.Alignments.empty());
  // Alignment works from the sections of b, not from its displayed outline, which is empty here.
  EXPECT_EQ(out.A[0].AlignedWith, "s1");

  // Blue matches add nothing to the duplication statistics; excluded paragraphs
  // are not compared.
  auto stats = buildSectionDupStatsDTO(&a, &b, matches, out.Alignments);
  ASSERT_EQ(stats.size(), 2u) << "s2 holds only a blue match";
  EXPECT_EQ(stats[0].SectionAID, "s1");
  EXPECT_EQ(stats[0].MatchCount, 1);
  // One matched paragraph, 3, out of the four in s1 (1 to 4) gives 0.25.
  EXPECT_DOUBLE_EQ(stats[0].Coverage, 0.25);
  EXPECT_EQ(stats[1].SectionAID, "s1a");
  // Paragraph 3 carries the only non-blue match, so excluding it empties the statistics for both
  // s1 and s1a.
  a.Paragraphs[3].Excluded = true;
  EXPECT_TRUE(buildSectionDupStatsDTO(&a, &b, matches, out.Alignments).empty());
  EXPECT_TRUE(buildSectionDupStatsDTO(nullptr, &b, matches, out.Alignments).empty());

  // The whole-text section stays only when it is the only one; a two-paragraph
  // preamble stays.
  EXPECT_EQ(buildOutlineForDoc({Sec("s0", "全文", 0, 12, 0)}, a.Paragraphs, {}, true, {}).size(), 1u);
  auto two = buildOutlineForDoc({Sec("s0", "全文", 0, 12, 0), Sec("s9", "文首", 0, 2, 0)}, a.Paragraphs, {}, true, {});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].ID, "s9");
}

}  // namespace
}  // namespace tendra::app
