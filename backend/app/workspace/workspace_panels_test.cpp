// The evidence records, content panel and clue bar built over what the display
// projection makes of a small stored pair, as the workspace assembles them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backend/app/workspace/workspace_clues.h"
#include "backend/app/workspace/workspace_evidence_records.h"
#include "backend/app/workspace/workspace_matches.h"
#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/app/workspace/workspace_tree.h"

namespace tendra::app {
namespace {

using testing::Layout;
using testing::ParaSpec;
using testing::Segment;

// Used unchanged in both documents, so that there is one paragraph with identical identifying
// details on each side.
const std::string kContact = "投标人北京华信建设工程有限公司，项目联系人王建国，联系电话13912345678，地址杭州市西湖区文三路100号。";
const std::string kBodyA = "质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，备品备件免费提供。";
// The A text with a six-character lead-in placed before it, so the paragraphs differ while all of
// A's wording recurs in B.
const std::string kBodyB = "本公司承诺：质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，备品备件免费提供。";

struct Panels {
  std::vector<MatchAnchorDTO> matches;
  Json json;
};

// Lays out two four-paragraph documents that differ only in paragraph 1, projects hand-made
// segments onto them, and collects every panel in one JSON object. Both tests call it, so a change
// to the data here also changes the golden text.
Panels Build() {
  std::vector<ParaSpec> a{{"第一章 商务部分", "", true, 1}, {kBodyA}, {kContact}, {"招标文件原文段落照抄的内容在此。"}};
  std::vector<ParaSpec> b = a;
  b[1].Text = kBodyB;
  auto pa = Layout(a, "a");
  auto pb = Layout(b, "b");
  normalize::NormalizedDocument docA, docB;
  docA.Paragraphs = pa;
  docB.Paragraphs = pb;
  // The one section spans all four paragraphs (0..4, end excluded). Its ID is then set on docA's
  // paragraphs, not on the copies in pa, which are read later only for their offsets.
  docA.Sections = {normalize::Section{.ID = "s1", .Title = "第一章 商务部分", .ParaStart = 0, .ParaEnd = 4}};
  for (auto& p : docA.Paragraphs) p.SectionID = "s1";

  auto body = Segment("seg-body", 1, 1, 0.82, kBodyA, kBodyB);
  // Offsets come from the laid-out paragraphs rather than from literals, so they stay right when a
  // text above is edited.
  body.CleanStartA = pa[1].Start;
  body.CleanEndA = pa[1].End;
  body.CleanStartB = pb[1].Start;
  body.CleanEndB = pb[1].End;
  body.EvidenceTier = "orange";
  body.DiffStructJSON = "[]";
  body.SentenceBlocksJSON = "[]";
  auto contact = Segment("seg-contact", 2, 2, 0.97, kContact, kContact);
  contact.EvidenceTier = "red";
  auto tender = Segment("seg-tender", 3, 3, 0.99, a[3].Text, b[3].Text);
  // Goes through the match projection together with the others, so the golden text also covers a
  // match flagged as tender wording.
  tender.ExcludedByTender = true;
  // Shares paragraph 2 with the contact segment but is passed only to the entity reviews, not to
  // the match projection.
  auto review = Segment("seg-review", 2, 2, 0.5, "联系电话：13912345678，投标人北京华信建设工程有限公司",
                        "电话 13912345678，投标人北京华信建设工程有限公司");
  review.MatchKind = "entity_review";

  Panels out;
  out.matches = buildWorkspaceMatchesEx(8, {body, contact, tender}, docA.Paragraphs, false, 0, 0.25, docB.Paragraphs,
                                        docA.Sections, {}, {}, true, false);
  // Runs before the evidence records, the content alignment and the clues are built, since they
  // all read this same list.
  enrichMatchFourTuple(out.matches);
  const auto evidence = buildEvidenceRecords(out.matches);
  const auto reviews = buildWorkspaceEntityReviews({review}, docA.Paragraphs, docB.Paragraphs);
  const auto content = buildContentAlignment({"王建国", "备品备件"}, &docA, &docB, out.matches,
                                             {{"s1", "t1", "第一章 商务部分", "第一章 商务部分", 1}});
  const auto clues = buildCollusionClues(out.matches, reviews.value_or(std::vector<EntityReviewDTO>{}), {"same_author"},
                                         "docx", "pdf", ImageCompareDTO{});
  out.json = Json::object();
  out.json["matches"] = ToJson(out.matches);
  Json records = Json::array();
  // value() throws when no records were produced, so that case fails the test instead of being
  // written as an empty array. The reviews below are treated the same way.
  for (const auto& r : evidence.value()) records.push_back(ToJson(r));
  out.json["evidence"] = std::move(records);
  out.json["collusionClues"] = ToJson(clues);
  Json rv = Json::array();
  for (const auto& r : reviews.value()) rv.push_back(ToJson(r));
  out.json["entityReviews"] = std::move(rv);
  out.json["contentAlignment"] = ToJson(content);
  return out;
}

// A file that cannot be opened gives an empty string, so a missing golden file fails the
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(WorkspacePanels, EveryMatchWritesItsReasonCodesAsAList) {
  const auto p = Build();
  // Without this check the loop would pass on an empty list without testing anything.
  ASSERT_FALSE(p.matches.empty());
  for (const auto& m : p.json["matches"]) {
    ASSERT_TRUE(m.contains("evidence")) << m["id"];
    EXPECT_TRUE(m["evidence"]["reasonCodes"].is_array()) << m["id"];
  }
  // Each match has to yield exactly one evidence record in total: none dropped, none doubled.
  EXPECT_EQ(p.json["evidence"].size(), p.matches.size());
}

// Regenerate with WORKSPACE_GOLDEN_UPDATE=1 (then read the diff before committing it).
TEST(WorkspacePanels, GoldenFixture) {
  const std::string path = std::string(TEST_DATA_DIR) + "/workspace_panels.golden.json";
  const std::string text = Build().json.dump(2) + "\n";
  // In update mode the file is overwritten and the test returns without comparing, so a pass says
  // nothing about the content.
  if (std::getenv("WORKSPACE_GOLDEN_UPDATE") != nullptr) {
    std::ofstream(path) << text;
    return;
  }
  EXPECT_EQ(text, ReadFile(path));
}

}  // namespace
}  // namespace tendra::app
