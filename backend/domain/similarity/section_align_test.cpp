#include "backend/domain/similarity/section_align.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_documents.h"

namespace tendra::similarity {
namespace {

normalize::Section Sec(std::string id, std::string title, int start, int end, std::string kind = "body") {
  normalize::Section s;
  s.ID = std::move(id);
  s.Title = std::move(title);
  s.ParaStart = start;
  s.ParaEnd = end;
  s.Kind = std::move(kind);
  return s;
}

std::vector<std::pair<std::string, std::string>> Ids(const std::vector<SectionPair>& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const SectionPair& p : pairs) out.emplace_back(p.SectionA.ID, p.SectionB.ID);
  return out;
}

TEST(SectionTitleScoreTest, Scores) {
  EXPECT_DOUBLE_EQ(sectionTitleScore("第一章 投标函", "一、投标函"), 1);
  EXPECT_DOUBLE_EQ(sectionTitleScore("第三章", "第三章"), 1);  // both keep "三"
  EXPECT_DOUBLE_EQ(sectionTitleScore("第章", "第章"), 0);      // nothing left
  EXPECT_DOUBLE_EQ(sectionTitleScore("", "投标函"), 0);
  // 4 shared grams of 6 and 6: overlap 0.667 beats Jaccard 0.5.
  EXPECT_DOUBLE_EQ(sectionTitleScore("施工组织设计方案", "施工组织设计说明"), 4.0 / 6);
  // A title inside another has overlap 1.
  EXPECT_DOUBLE_EQ(sectionTitleScore("施工组织设计方案", "施工组织设计"), 1);
}

TEST(AlignSectionsTest, EligibilityThresholdAndGreedyOrder) {
  // Jaccard of 3-gram sets: "甲乙丙丁戊己庚" and "甲乙丙丁戊子丑寅卯" share 3 of
  // 5 + 7 - 3 = 9 grams (0.333), overlap 3 / 5 = 0.6: accepted. "甲乙丙丁子丑寅卯辰"
  // shares 2 of 7: Jaccard 0.167, overlap 2 / 5 = 0.4: refused.
  const std::vector<normalize::Section> a = {
      Sec("s0", "文首", 0, 2, "preamble"), Sec("a-toc", "目录", 2, 4), Sec("a-cat", "投标函", 4, 5, "catalog"),
      Sec("a1", "投标函", 5, 8), Sec("a2", "甲乙丙丁戊己庚", 8, 10), Sec("a3", "施工组织设计", 10, 12),
      Sec("a4", "施工组织设计方案", 12, 14), Sec("a5", "全文", 14, 15)};
  const std::vector<normalize::Section> b = {
      Sec("s0", "投标函", 0, 1), Sec("b-toc", "目录", 1, 2), Sec("b1", "施工组织设计", 2, 4),
      Sec("b2", "一、投标函", 4, 6), Sec("b3", "甲乙丙丁戊子丑寅卯", 6, 8), Sec("b4", "甲乙丙丁子丑寅卯辰", 8, 9)};
  const auto pairs = AlignSections(a, b);
  // a3 and a4 both score 1 against b1; a3, the earlier, wins and a4 is left over.
  EXPECT_EQ(Ids(pairs), (std::vector<std::pair<std::string, std::string>>{{"a1", "b2"}, {"a2", "b3"}, {"a3", "b1"}}));
  EXPECT_DOUBLE_EQ(pairs[1].TitleScore, 0.6);
  EXPECT_TRUE(AlignSections(a, {Sec("s0", "全文", 0, 9)}).empty());
  EXPECT_TRUE(AlignSections({}, b).empty());
}

TEST(AlignSectionsTest, ThresholdBoundary) {
  // Overlap 0.42 exactly is taken; the Jaccard of these titles stays lower.
  // 50 distinct grams against a title sharing 21 of them: overlap 21 / 50 = 0.42.
  std::string t50, t21;
  for (int i = 0; i < 52; ++i) t50 += utf8::FromRune(0x4E00 + i);
  for (int i = 0; i < 23; ++i) t21 += utf8::FromRune(0x4E00 + i);
  std::string other;
  for (int i = 0; i < 29; ++i) other += utf8::FromRune(0x6000 + i);
  const std::string b42 = t21 + other;  // 21 shared grams of 50 + 2 seams
  const double s = sectionTitleScore(t50, b42);
  EXPECT_NEAR(s, 0.42, 1e-12);
  EXPECT_EQ(AlignSections({Sec("a", t50, 0, 1)}, {Sec("b", b42, 0, 1)}).size(), 1u);
  std::string shorter = t21.substr(0, t21.size() - 3) + other + utf8::FromRune(0x7000);  // 20 shared of 50: 0.40
  EXPECT_LT(sectionTitleScore(t50, shorter), 0.42);
  EXPECT_TRUE(AlignSections({Sec("a", t50, 0, 1)}, {Sec("b", shorter, 0, 1)}).empty());
}

TEST(AlignSectionsTest, EqualScoresResolvedByParaStart) {
  // Two A sections and two B sections, all titled alike: A's earlier section
  // takes B's earlier one, whatever order the lists come in.
  const std::vector<normalize::Section> a = {Sec("a-late", "投标函", 9, 12), Sec("a-early", "投标函", 2, 5)};
  const std::vector<normalize::Section> b = {Sec("b-early", "投标函", 1, 3), Sec("b-late", "投标函", 7, 8)};
  EXPECT_EQ(Ids(AlignSections(a, b)),
            (std::vector<std::pair<std::string, std::string>>{{"a-early", "b-early"}, {"a-late", "b-late"}}));
}

normalize::Paragraph Para(int index, bool skipped = false) {
  normalize::Paragraph p;
  p.Index = index;
  p.Text = "段落" + std::to_string(index);
  if (skipped) {
    p.Excluded = true;
    p.ExcludedReason = "config";
  }
  return p;
}

TEST(AggregateSectionDupStatsTest, CountsComparedAndMatchedParagraphs) {
  // Paragraph Index values differ from list positions.
  std::vector<normalize::Paragraph> paras;
  for (int i = 0; i < 8; ++i) paras.push_back(Para(100 + i, i == 1));
  const std::vector<SectionPair> pairs = {
      {Sec("a1", "一", 0, 4), Sec("b1", "一", 0, 2), 1},       // 0, 2, 3 compared (1 skipped); 100 matched
      {Sec("a2", "二", 4, 6), Sec("b2", "二", 2, 3), 0.5},     // heading of a3 (position 6) not counted
      {Sec("a3", "三", 6, 99), Sec("", "", 3, 4), 0},          // runs to the end of the list
      {Sec("a4", "四", -3, 1), Sec("b4", "四", 0, 1), 0.8},    // negative positions skipped
  };
  const auto stats = AggregateSectionDupStats(pairs, paras, {100, 106, 107});
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0].SectionAID, "a1");
  EXPECT_EQ(stats[0].MatchCount, 1);
  EXPECT_DOUBLE_EQ(stats[0].Coverage, 1.0 / 3);
  EXPECT_EQ(stats[1].SectionAID, "a3");
  EXPECT_EQ(stats[1].MatchCount, 2);
  EXPECT_DOUBLE_EQ(stats[1].Coverage, 1.0);
  EXPECT_EQ(stats[2].SectionAID, "a4");
  EXPECT_DOUBLE_EQ(stats[2].Coverage, 1.0);
  EXPECT_EQ(ToJson(stats[1]).dump(),
            R"({"sectionAId":"a3","sectionATitle":"三","matchCount":2,"coverage":1.0})");
  EXPECT_TRUE(AggregateSectionDupStats({}, paras, {100}).empty());
}

// The road bid's sections, through the real parser and the normalizer, aligned
// with themselves: each eligible section pairs with its own copy, and with
// every paragraph matched each statistic covers the whole section.
TEST(AlignSectionsTest, RealBids) {
  auto a = testing::LoadFixture("bid_road_original.docx");
  ASSERT_TRUE(a);
  const auto self = AlignSections(a->Sections, a->Sections);
  int eligibleSections = 0;
  for (const normalize::Section& s : a->Sections) {
    if (s.ID != "s0" && s.Kind != "catalog" && s.Title != "目录" && s.Title != "全文" && s.Title != "文首") {
      ++eligibleSections;
    }
  }
  ASSERT_GT(eligibleSections, 0);
  // Against itself every eligible section finds its own copy.
  EXPECT_EQ(static_cast<int>(self.size()), eligibleSections);
  for (const SectionPair& p : self) EXPECT_DOUBLE_EQ(p.TitleScore, 1) << p.SectionA.Title;
  std::set<int> all;
  for (const normalize::Paragraph& p : a->Paragraphs) all.insert(p.Index);
  for (const SectionDupStat& s : AggregateSectionDupStats(self, a->Paragraphs, all)) {
    EXPECT_DOUBLE_EQ(s.Coverage, 1) << s.SectionATitle;
  }
}

}  // namespace
}  // namespace tendra::similarity
