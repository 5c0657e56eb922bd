/*
 * Feeds hand-built matches and sections to the workspace tree functions and checks order, labels,
 * counts and JSON form. The small builders supply the input, and the id lists of the resulting
 * nodes show order and grouping in one comparison. The tests go from the chapter label through
 * whole chapter trees down to clusters, paragraphs and sentences, then turn to keyword evidence
 * over two laid-out documents. No state is shared between the tests, so they can run in any order.
 */
#include "backend/app/workspace/workspace_tree.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

// The section and cluster ids default to empty, which stands for a match that names neither.
// Previews and sentence hits stay unset, so a test that checks labels has to fill them in itself.
MatchAnchorDTO Match(std::string id, int a, int b, std::string section = "", std::string cluster = "") {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.SectionID = std::move(section);
  m.ClusterID = std::move(cluster);
  m.HighlightLevel = "high";
  return m;
}

// Neighbouring sections are written with the end of one equal to the start of the next, as in 2 to
// 6 and 6 to 10.
normalize::Section Sec(std::string id, std::string title, int from, int to) {
  normalize::Section s;
  s.ID = std::move(id);
  s.Title = std::move(title);
  s.ParaStart = from;
  s.ParaEnd = to;
  return s;
}

std::vector<std::string> Ids(const std::vector<ContentTreeNodeDTO>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.ID);
  return out;
}

// A blank title on side B adds nothing, but a blank one on side A still leaves the arrow in front
// of B's title. The fallback word appears when both are blank.
TEST(ChapterLabel, NamesBothTitlesOnlyWhenTheyDiffer) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"技术方案", "技术方案", "技术方案"},
      {"技术方案", "施工组织", "技术方案 ↔ 施工组织"},
      {"技术方案", "", "技术方案"},
      {"", "", "章节"},
      {"", "施工组织", " ↔ 施工组织"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatChapterLabel(c.a, c.b), c.want) << c.a << "|" << c.b;
}

TEST(ContentTree, ChaptersFromOwnSectionsRangesAndTheRest) {
  const std::vector<normalize::Section> sections = {Sec("s0", "", 0, 2), Sec("s1", "技术方案", 2, 6),
                                                    Sec("s2", "商务条款", 6, 10)};
  const std::vector<SectionAlignmentRef> alignments = {{"s1", "t9", "技术方案", "旧名", 0.3},
                                                       {"s1", "t1", "技术方案", "技术方案", 0.9}};
  // The input order is deliberately unlike the expected one, so a tree that merely kept it would
  // fail.
  std::vector<MatchAnchorDTO> ms = {
      Match("m-range", 7, 3),        // no section id: found by range in s2
      Match("m-lead", 1, 1),         // in s0's range: the rest
      Match("m-own-s0", 5, 9, "s0"),  // its own section id s0 is a section of A
      Match("m-s1b", 3, 8, "s1"),
      Match("m-s1a", 3, 2, "s1"),
      Match("m-gone", 4, 4, "s-unknown"),
      Match("m-excluded", 2, 2, "s1"),
      Match("m-outside", 40, 1),  // beyond every range: the rest
  };
  // Index 6 is "m-excluded". Were it kept, "para-m-excluded" would show up under chapter s1 with A
  // index 2.
  ms[6].ExcludedByTender = true;
  const auto tree = buildContentTree(sections, ms, alignments);
  ASSERT_TRUE(tree.has_value());
  // The smallest A indexes are 1 for the rest, 3 for s1, 5 for s0 and 7 for s2. "m-gone" adds no
  // chapter and is not moved to the rest either.
  EXPECT_EQ(Ids(*tree), (std::vector<std::string>{"chapter-unassigned", "chapter-s1", "chapter-s0", "chapter-s2"}));

  const auto& rest = (*tree)[0];
  EXPECT_EQ(rest.Label, "其他段落");
  EXPECT_EQ(rest.MatchCount, 2);
  EXPECT_EQ(Ids(rest.Children), (std::vector<std::string>{"para-m-lead", "para-m-outside"}));
  EXPECT_EQ(rest.SectionAID, "");

  const auto& s1 = (*tree)[1];
  EXPECT_EQ(s1.Label, "技术方案");  // the later alignment of s1 replaced the earlier one
  EXPECT_EQ(s1.SectionBID, "t1");
  EXPECT_DOUBLE_EQ(s1.TitleScore, 0.9);
  // Both matches have A index 3; the one with B index 2 comes before the one with B index 8,
  // although it was passed in later.
  EXPECT_EQ(Ids(s1.Children), (std::vector<std::string>{"para-m-s1a", "para-m-s1b"}));

  const auto& s0 = (*tree)[2];
  EXPECT_EQ(s0.Label, "章节");
  EXPECT_EQ(s0.SectionBID, "");
  // "m-lead" lies in the range of s0 but went to the rest, while this match got the chapter by
  // naming s0 itself.
  EXPECT_EQ(Ids(s0.Children), (std::vector<std::string>{"para-m-own-s0"}));
}

// Both chapters start at A index 3, so the id decides. Ids compare as text: "s10" comes before
// "s2" because '1' sorts before '2', where a numeric order would turn them round.
TEST(ContentTree, EqualSmallestIndexesOrderByIdAndNoKeptMatchGivesNoTree) {
  const std::vector<normalize::Section> sections = {Sec("s2", "乙", 0, 5), Sec("s10", "甲", 5, 9)};
  const std::vector<MatchAnchorDTO> ms = {Match("x", 3, 1, "s2"), Match("y", 3, 2, "s10")};
  const auto tree = buildContentTree(sections, ms, {});
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(Ids(*tree), (std::vector<std::string>{"chapter-s10", "chapter-s2"}));

  std::vector<MatchAnchorDTO> excluded = ms;
  for (auto& m : excluded) m.ExcludedByTender = true;
  EXPECT_FALSE(buildContentTree(sections, excluded, {}).has_value());
  // An absent tree is written as an explicit null and an empty hit list as [], so both keys are
  // there for the reader of the JSON.
  EXPECT_EQ(DumpJson(ToJson(ContentAlignmentDTO{})), R"({"keywordHits":[],"tree":null})");
}

TEST(ContentTree, ClustersParagraphsAndSentences) {
  // The list holds pointers to the locals below, which therefore have to outlive the call that
  // reads it.
  std::vector<const MatchAnchorDTO*> list;
  auto lone = Match("m1", 1, 1, "", "b0");  // a cluster id of one kept match
  // One character over the 100 allowed, the shortest text that has to be cut.
  lone.OverlapPreview = std::string(101, 'x');
  auto c1 = Match("m2", 2, 2, "", "b1");
  c1.TextAPreview = "甲方文本";
  // One hit for each source of a sentence label: its own text, the overlap preview when that text
  // is missing, and the two sentence indexes when both are missing.
  c1.SentenceHits = {{.SentAIndex = 0, .SentBIndex = 1, .TextA = "第一句"},
                     {.SentAIndex = 2, .SentBIndex = 3, .OverlapPreview = std::string(81, 'y')},
                     {.SentAIndex = 4, .SentBIndex = 5}};
  auto solo = Match("m3", 3, 3);
  auto c2 = Match("m4", 4, 4, "", "b1");
  for (const auto* m : {&lone, &c1, &solo, &c2}) list.push_back(m);
  const auto nodes = buildClusterChildren(list);
  // A cluster stands where its first member stood. m4 comes after m3 in the list but is drawn
  // forward into "cluster-b1", while b0 has a single match and stays a plain paragraph that keeps
  // its cluster id.
  EXPECT_EQ(Ids(nodes), (std::vector<std::string>{"para-m1", "cluster-b1", "para-m3"}));

  EXPECT_EQ(nodes[0].Kind, "paragraph");
  EXPECT_EQ(nodes[0].Label, std::string(100, 'x') + "…");
  EXPECT_EQ(nodes[0].ClusterID, "b0");
  EXPECT_TRUE(nodes[0].Children.empty());
  EXPECT_EQ(nodes[0].MatchCount, 0);

  const auto& cluster = nodes[1];
  EXPECT_EQ(cluster.Label, "雷同块 (2)");
  EXPECT_EQ(cluster.MatchCount, 2);
  EXPECT_EQ(Ids(cluster.Children), (std::vector<std::string>{"para-m2", "para-m4"}));
  const auto& para = cluster.Children[0];
  EXPECT_EQ(para.Label, "甲方文本");
  // On a paragraph the count is of sentence pairs, on a cluster it is of matches.
  EXPECT_EQ(para.MatchCount, 3);
  EXPECT_EQ(Ids(para.Children), (std::vector<std::string>{"sent-m2-0", "sent-m2-1", "sent-m2-2"}));
  EXPECT_EQ(para.Children[0].Label, "第一句");
  EXPECT_EQ(para.Children[1].Label, std::string(80, 'y') + "…");
  EXPECT_EQ(para.Children[2].Label, "句4 ↔ 句5");
  EXPECT_EQ(nodes[2].Label, "¶3 ↔ ¶3");

  // The segment indexes and the cluster id are taken over from match m2, and the zero count and
  // the empty child list are left out of the JSON.
  EXPECT_EQ(DumpJson(ToJson(para.Children[2])),
            R"({"id":"sent-m2-2","kind":"sentence","label":"句4 ↔ 句5","matchId":"m2","clusterId":"b1",)"
            R"("segAIndex":2,"segBIndex":2,"sentAIndex":4,"sentBIndex":5})");
}

// The side letter becomes the prefix of the block ids, so the second paragraph of side "a" is
// "a/b1".
normalize::NormalizedDocument Doc(const std::vector<std::string>& texts, const std::string& side) {
  std::vector<testing::ParaSpec> specs;
  for (const auto& t : texts) specs.push_back({.Text = t});
  normalize::NormalizedDocument d;
  d.Paragraphs = testing::Layout(specs, side);
  return d;
}

TEST(KeywordEvidence, ReviewFlagAndMatchesCoveringOccurrencesInA) {
  const auto a = Doc({"项目经理张伟负责。", "联系人张伟。", "其他内容。"}, "a");
  const auto b = Doc({"张伟担任技术负责人。", "型号XK-200设备。"}, "b");
  // The ids are out of order and "a-m" occurs twice, so the expected list shows both the sorting
  // and the removal of duplicates.
  std::vector<MatchAnchorDTO> ms = {Match("z-m", 1, 0), Match("a-m", 0, 0), Match("a-m", 1, 1),
                                    Match("ex", 0, 1)};
  ms[3].ExcludedByTender = true;
  const auto hits = buildKeywordEvidence({"张伟", "XK-200", "无此词"}, &a, &b, ms);
  // Two rows for three keywords: the last one occurs in neither document and gets none.
  ASSERT_EQ(hits.size(), 2u);

  const auto& model = hits[0];  // "XK-200" sorts first in byte order
  EXPECT_EQ(model.Keyword, "XK-200");
  // The model number is found in B alone, so the flag stays off; the name below is found in both
  // documents and sets it.
  EXPECT_FALSE(model.MandatoryReview);
  EXPECT_TRUE(model.OccurrencesA.empty());
  // Match "a-m" at (1, 1) does point at the B paragraph with the model number, but matches are
  // collected through occurrences in A, and there are none.
  EXPECT_TRUE(model.MatchIDs.empty());
  const Json j = ToJson(model);
  EXPECT_EQ(j["occurrencesA"], Json::array());
  EXPECT_FALSE(j.contains("matchIds"));

  const auto& name = hits[1];
  EXPECT_TRUE(name.MandatoryReview);
  EXPECT_EQ(name.Category, "focus");
  EXPECT_EQ(name.MatchIDs, (std::vector<std::string>{"a-m", "z-m"}));
  ASSERT_EQ(name.OccurrencesA.size(), 2u);
  EXPECT_EQ(name.OccurrencesA[1].SegIndex, 1);
  EXPECT_EQ(name.OccurrencesA[1].ParseBlockID, "a/b1");

  EXPECT_TRUE(buildKeywordEvidence({}, &a, &b, ms).empty());
}

}  // namespace
}  // namespace tendra::app
