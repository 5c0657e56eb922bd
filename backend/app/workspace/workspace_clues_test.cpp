/*
 * Tests the review list, the clue groups and the format advice through their public functions,
 * with small hand-made segments and matches. The texts contain a real-looking company name and
 * phone number, so the entity recognition itself runs rather than a stub. Several checks go
 * through ToJson, because whether an empty field is null, absent or an empty list is part of what
 * is tested.
 */
#include "backend/app/workspace/workspace_clues.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

using testing::Segment;

const std::string kCompany = "北京华信建设工程有限公司";
const std::string kPhone = "13912345678";

compare::SegmentRecord Review(std::string id, int a, int b, double score, std::string textA, std::string textB) {
  auto s = Segment(std::move(id), a, b, score, std::move(textA), std::move(textB));
  s.MatchKind = "entity_review";
  return s;
}

TEST(EntityReviews, OrderValuesPagesAndPreviews) {
  // Side A has five paragraphs and side B only two, so B index 9 below has no page to find.
  const auto parasA = testing::Layout({{.Text = "x"}, {.Text = "y"}, {.Text = "z"}, {.Text = "w"}, {.Text = "v"}}, "a");
  const auto parasB = testing::Layout({{.Text = "x"}, {.Text = "y"}}, "b");
  std::string long120;
  // Each character is three bytes, so this is 120 runes but 360 bytes. It shows that the preview
  // limit counts runes.
  for (int i = 0; i < 120; ++i) long120 += "文";
  const std::vector<compare::SegmentRecord> segs = {
      Review("low", 0, 0, 0.4, long120, long120 + "字"),
      Review("hi-late", 4, 1, 0.9, "投标人：" + kCompany + "，联系电话" + kPhone + "。",
             "<w:p><w:r><w:t>投标人：" + kCompany + "，电话 " + kPhone + "</w:t></w:r></w:p>"),
      Review("hi-early", 2, 9, 0.9, "无实体文本", "另一段文本"),
  };
  // The input runs from the lowest score up. The two 0.9 scores tie and are ordered by A index, 2
  // before 4, which puts "hi-early" first although it is last in the input.
  const auto reviews = buildWorkspaceEntityReviews(segs, parasA, parasB);
  ASSERT_TRUE(reviews.has_value());
  ASSERT_EQ(reviews->size(), 3u);
  EXPECT_EQ((*reviews)[0].ID, "hi-early");
  EXPECT_EQ((*reviews)[1].ID, "hi-late");
  EXPECT_EQ((*reviews)[2].ID, "low");

  const auto& shared = (*reviews)[1];
  EXPECT_EQ(shared.TextB, "投标人：" + kCompany + "，电话 " + kPhone);  // Word markup removed
  EXPECT_EQ(shared.EntityKinds, (std::vector<std::string>{"公司", "电话"}));
  EXPECT_EQ(shared.SharedValues, (std::vector<std::string>{"公司：" + kCompany, "电话：" + kPhone}));
  EXPECT_EQ(shared.PageA, 2);  // paragraph 4 of the fixture sits on page 2
  EXPECT_EQ(shared.PageLabelA, "2");
  EXPECT_EQ(shared.PageB, 1);

  // Without shared entities the kinds are written as null, while the values and the unknown page
  // are left out.
  const Json none = ToJson((*reviews)[0]);
  EXPECT_TRUE(none["entityKinds"].is_null());
  EXPECT_FALSE(none.contains("sharedValues"));
  EXPECT_FALSE(none.contains("pageB"));  // B has no paragraph 9

  // Exactly 120 runes stay whole. The 121st rune on side B is cut and replaced by an ellipsis.
  EXPECT_EQ((*reviews)[2].TextAPreview, long120);
  EXPECT_EQ((*reviews)[2].TextBPreview, long120 + "…");

  EXPECT_FALSE(buildWorkspaceEntityReviews({}, parasA, parasB).has_value());
}

// The kind "x" only makes the list non-empty, which is all buildCollusionClues asks of it. The
// groups come from the texts.
MatchAnchorDTO EntityMatch(std::string id, std::string textA, std::string textB) {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.TextA = std::move(textA);
  m.TextB = std::move(textB);
  m.EntityKinds = {"x"};
  return m;
}

TEST(CollusionClues, GroupsCountsAndOrder) {
  const std::string both = "投标人：" + kCompany + "，联系电话" + kPhone + "。";
  std::vector<MatchAnchorDTO> ms = {
      EntityMatch("phone-only", "联系电话" + kPhone, "电话 " + kPhone),
      EntityMatch("both", both, both),
      EntityMatch("excluded", both, both),
      EntityMatch("kinds-but-nothing-shared", "甲", "乙"),
      EntityMatch("no-kinds", both, both),
  };
  ms[2].ExcludedByTender = true;
  ms[4].EntityKinds.clear();
  EntityReviewDTO review;
  // In turn: a normal value, one without a separator that is skipped, one with a second separator
  // inside the value, an empty value that is dropped, and an unknown label that lands in "other".
  review.SharedValues = {"公司：" + kCompany, "无冒号的值", "地址：路：号", "身份证：", "自定义：X"};
  ImageCompareDTO images;
  images.ExactCount = 2;
  images.SimilarCount = 5;

  const auto clues = buildCollusionClues(ms, {review}, {"same_author"}, "DOCX", "pdf", images);
  ASSERT_EQ(clues.EntityGroups.size(), 4u);
  // One hit comes from "both" and one from the review, so the count is 2 and the review flag is
  // set. The phone group was met first but ranks behind the company.
  EXPECT_EQ(clues.EntityGroups[0], (EntityClueGroupDTO{"company", "公司", kCompany, 2, true}));
  EXPECT_EQ(clues.EntityGroups[1], (EntityClueGroupDTO{"phone", "电话", kPhone, 2, false}));
  EXPECT_EQ(clues.EntityGroups[2], (EntityClueGroupDTO{"address", "地址", "路：号", 1, true}));
  EXPECT_EQ(clues.EntityGroups[3], (EntityClueGroupDTO{"other", "自定义", "X", 1, true}));
  // "phone-only", "both" and "kinds-but-nothing-shared" count; the excluded match and the one
  // without kinds do not.
  EXPECT_EQ(clues.ConfirmedEntityCount, 3);
  EXPECT_EQ(clues.ReviewCount, 1);
  const Json j = ToJson(clues);
  EXPECT_EQ(j.begin().key(), "formatAdvice");
  EXPECT_TRUE(j["formatAdvice"].get<std::string>().starts_with("混合格式（DOCX ↔ PDF）"));
  EXPECT_EQ(j["metadataFlags"], Json::array({"same_author"}));
  EXPECT_EQ(j["imageExactCount"], 2);
  EXPECT_EQ(j["imageSimilarCount"], 5);

  // Two docx files give no advice, so that key is absent, while empty groups print as [] and empty
  // flags as null.
  const Json empty = ToJson(buildCollusionClues({}, {}, {}, "docx", "docx", {}));
  EXPECT_EQ(DumpJson(empty),
            R"({"entityGroups":[],"metadataFlags":null,"imageExactCount":0,"imageSimilarCount":0,)"
            R"("reviewCount":0,"confirmedEntityCount":0})");
}

// The number ending in 1 is met first but has one hit against two, so the hit count must override
// the order of meeting.
TEST(CollusionClues, HigherHitCountsLeadWithinAKind) {
  std::vector<MatchAnchorDTO> ms = {EntityMatch("a", "电话13800000001", "电话13800000001"),
                                    EntityMatch("b", "电话13900000002", "电话13900000002"),
                                    EntityMatch("c", "电话13900000002", "电话13900000002")};
  const auto clues = buildCollusionClues(ms, {}, {}, "", "", {});
  ASSERT_EQ(clues.EntityGroups.size(), 2u);
  EXPECT_EQ(clues.EntityGroups[0].Value, "13900000002");
  EXPECT_EQ(clues.EntityGroups[0].HitCount, 2);
}

TEST(FormatAdvice, ByFormatPair) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"pdf", "PDF", "双方均为 PDF：查重完整度低于 DOCX 文档，建议改用 DOCX 重新分析。"},
      {"docx", "pdf", "混合格式（DOCX ↔ PDF）：查重结论以 DOCX 侧为准，PDF 侧可能漏检，建议双方均使用 DOCX。"},
      {"pdf", "Docx", "混合格式（PDF ↔ DOCX）：查重结论以 DOCX 侧为准，PDF 侧可能漏检，建议双方均使用 DOCX。"},
      {"docx", "docx", ""},
      {"doc", "doc", ""},
      {"doc", "pdf", ""},
      {"", "pdf", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatAdvice(c.a, c.b), c.want) << c.a << "|" << c.b;
}

}  // namespace
}  // namespace tendra::app
