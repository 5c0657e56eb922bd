#include "backend/domain/similarity/entity_scan.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

using Values = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> ValuesOf(std::string_view text, std::string_view kind) {
  std::vector<std::string> out;
  for (const extractedEntity& e : ExtractEntities(text)) {
    if (e.Kind == kind) out.push_back(e.Value);
  }
  return out;
}

TEST(ExtractEntitiesTest, KindsAndNormalForms) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* text;
    const char* kind;
    V want;
  };
  const Case cases[] = {
      {"mobile", "联系电话13912345678。", "phone", {"13912345678"}},
      {"landline with hyphen", "电话：010-87654321", "phone", {"01087654321"}},
      {"landline without hyphen", "电话：01087654321", "phone", {"01087654321"}},
      {"identity number ending in x", "身份证号 11010519491231002x 。", "id_card", {"11010519491231002X"}},
      {"15-digit identity number", "证件 110105491231002 。", "id_card", {"110105491231002"}},
      {"17 digits are no identity number", "编号 11010519491231002 。", "id_card", {}},
      {"company", "投标人：北京华信建设工程有限公司", "company", {"北京华信建设工程有限公司"}},
      {"address", "地址：浙江省杭州市西湖区文三路90号", "address", {"浙江省杭州市西湖区文三路90号"}},
      {"person after a role word", "项目经理：王建国", "person", {"王建国"}},
      {"role word before five Han characters", "联系人：欧阳建国明", "person", {"欧阳建国"}},
      {"role word before one Han character", "联系人：王。", "person", {}},
      {"credit code in lower case", "统一社会信用代码：91110108mA01abcd2x", "credit_code", {"91110108MA01ABCD2X"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ValuesOf(c.text, c.kind), c.want) << c.name;
}

TEST(ExtractEntitiesTest, ValueNormalisation) {
  struct Case {
    const char* kind;
    const char* raw;
    const char* want;
  };
  const Case cases[] = {
      {"company", " 华公司 ", ""},  // three runes in compare form
      {"company", "甲乙公司", "甲乙公司"},
      {"address", "某省某县乡", ""},  // five runes
      {"address", "某省某县某乡", "某省某县某乡"},
      {"person", "王", ""},
      {"person", "欧阳建国明", ""},
      {"id_card", "11010519491231002x", "11010519491231002X"},
      {"id_card", "1101051949123100", ""},
      {"credit_code", "91110108ma01abcd2", ""},
      {"phone", "（0571）8888-6666", "057188886666"},
      {"phone", "--", ""},
      {"unknown", "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeEntityValue(c.kind, c.raw), c.want) << c.kind << " " << c.raw;
  EXPECT_EQ(EntityKindLabel("credit_code"), "信用代码");
  EXPECT_EQ(EntityKindLabel("other"), "other");
}

TEST(ExtractEntitiesTest, OrderAndRepeats) {
  const auto got = ExtractEntities("联系人：王建国，电话13912345678，联系人：王建国，电话13912345678");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (extractedEntity{"phone", "13912345678"}));
  EXPECT_EQ(got[1], (extractedEntity{"person", "王建国"}));
  EXPECT_TRUE(ExtractEntities("   ").empty());
}

TEST(SharedEntitiesTest, LandlineSpelledTwoWaysIsShared) {
  EXPECT_EQ(SharedEntityKindLabels("联系电话：0571-88886666", "电话 057188886666 传真"), std::vector<std::string>{"电话"});
  const auto v = SharedEntityValues("联系电话：0571-88886666", "电话 057188886666 传真");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (Values{{"电话", {"057188886666"}}}));
}

TEST(SharedEntitiesTest, KnownNameFoundWithoutRoleWord) {
  const std::string a = "法定代表人：李明华，联系电话13912345678";
  const std::string b = "本项目由李明华负责，手机13912345678";
  EXPECT_EQ(SharedEntityKindLabels(a, b), (std::vector<std::string>{"人员", "电话"}));
  EXPECT_EQ(*SharedEntityValues(a, b), (Values{{"人员", {"李明华"}}, {"电话", {"13912345678"}}}));
  // The known names come from either side.
  EXPECT_EQ(SharedEntityKindLabels(b, a), (std::vector<std::string>{"人员", "电话"}));
}

TEST(SharedEntitiesTest, LabelsSortedInByteOrder) {
  const std::string t = "投标人：北京华信建设工程有限公司，项目经理：王建国，电话13912345678";
  EXPECT_EQ(SharedEntityKindLabels(t, t), (std::vector<std::string>{"人员", "公司", "电话"}));
  const auto v = SharedEntityValues(t, t);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 3u);
}

TEST(SharedEntitiesTest, NothingSharedOrNothingFound) {
  EXPECT_TRUE(SharedEntityKindLabels("", "").empty());
  EXPECT_FALSE(SharedEntityValues("", "").has_value());
  EXPECT_FALSE(SharedEntityValues("没有任何实体的文字", "电话13912345678").has_value());
  const auto v = SharedEntityValues("电话13912345678", "电话13812345678");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->empty());
  EXPECT_TRUE(SharedEntityKindLabels("电话13912345678", "电话13812345678").empty());
}

// Invalid UTF-8, leftover markup and a long text of near-matches give a result.
TEST(SharedEntitiesTest, HostileText) {
  std::string big;
  for (int i = 0; i < 50000; ++i) big += "联系人：王建国\xff 139123 <w:t>省</w:t>";
  const auto labels = SharedEntityKindLabels(big, big);
  EXPECT_EQ(labels, std::vector<std::string>{"人员"});
  EXPECT_TRUE(SharedEntityKindLabels("\xc3\x28\xa0\xa1", "\xe2\x82").empty());
}

}  // namespace
}  // namespace tendra::similarity
