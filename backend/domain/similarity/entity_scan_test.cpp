/*
 * Checks entity extraction and the matching of entities across two texts, from raw strings to
 * final labels and values. The first tables run one text through ExtractEntities and compare
 * either one kind's values or the complete list. A further table calls normalizeEntityValue
 * directly, so it exercises the context-free checks without the boundary and role-position rules
 * that need surrounding text. The remaining tests feed pairs of texts to the shared-entity
 * functions, where the difference between no result and an empty result matters. Expected lists
 * follow the scan order of the kinds, not the order in the text.
 */
#include "backend/domain/similarity/entity_scan.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

using Values = std::map<std::string, std::vector<std::string>>;

// Filters to one kind, so a case says nothing about finds of other kinds in the same text. Repeats
// are already gone, because ExtractEntities drops a second find with the same kind and value.
std::vector<std::string> ValuesOf(std::string_view text, std::string_view kind) {
  std::vector<std::string> out;
  for (const extractedEntity& e : ExtractEntities(text)) {
    if (e.Kind == kind) out.push_back(e.Value);
  }
  return out;
}

// Pairs each normal form with near misses. An identity number passes with 18 or 15 digits but not
// with 17, and a person needs two to four Han characters, so the five of "欧阳建国明" give nothing
// rather than a shortened name.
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
      {"compound surname", "联系人：欧阳建国", "person", {"欧阳建国"}},
      {"five Han characters are a phrase, not a name", "联系人：欧阳建国明", "person", {}},
      {"role word before one Han character", "联系人：王。", "person", {}},
      {"credit code in lower case", "统一社会信用代码：91110108mA01abcd2h", "credit_code", {"91110108MA01ABCD2H"}},
  };
  // The case name goes into the failure message, since the loop reports the same source line for
  // each row.
  for (const Case& c : cases) EXPECT_EQ(ValuesOf(c.text, c.kind), c.want) << c.name;
}

// Every entity a text yields, as "kind:value".
std::vector<std::string> AllOf(std::string_view text) {
  std::vector<std::string> out;
  // Keeps the scan order, in which telephones come first and credit codes last. This is why a text
  // that names a person before the telephone number still expects "phone:" ahead of "person:".
  for (const extractedEntity& e : ExtractEntities(text)) out.push_back(e.Kind + ":" + e.Value);
  return out;
}

// What the expressions find is checked before it counts: true facts come out
// with their kind, look-alikes (sentence fragments after a role word or before
// "中心", pieces of longer digit runs, masked numbers) come out as nothing.
TEST(ExtractEntitiesTest, TrueAndFalseFinds) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* text;
    V want;
  };
  // Several rows depend on how finds interact. "113301199003071499" passes both code checks, and
  // the identity card keeps the span because claimRank gives it 0 against 1 for the credit code.
  // In "法定代表人或其委托代理人：王建国" the words after the first role word are no name, so addPersons resumes
  // where that name would have begun and reaches the second role word. For the check digit, the
  // weighted sum of 11010119900307123 is 174, which leaves 9 modulo 11 and calls for a final 3, so
  // the same number ending in 4 yields nothing.
  const Case cases[] = {
      // identity cards and the numbers inside them
      {"identity number alone", "身份证号：110101199003071233", {"id_card:110101199003071233"}},
      {"no telephone inside an identity number", "身份证号码110101199003071233。", {"id_card:110101199003071233"}},
      {"identity number that also passes the credit code check",
       "身份证号：113301199003071499",
       {"id_card:113301199003071499"}},
      {"identity number with a wrong check digit", "身份证号：110101199003071234", {}},
      {"masked identity number", "身份证号：110101********1233", {}},
      {"masked identity number keeping its first fifteen digits", "身份证号：110101199003071***", {}},
      // telephones
      {"mobile after a country code", "手机：+8613912345678", {"phone:13912345678"}},
      {"masked mobile", "手机：139****5678", {}},
      {"landline", "电话：0571-88886666。", {"phone:057188886666"}},
      {"digits of a longer run are no telephone", "编号：2024013912345678", {}},
      {"a year and a number are no landline", "2024 13912345", {}},
      // credit codes
      {"credit code", "统一社会信用代码：91110108MA01ABCD2H", {"credit_code:91110108MA01ABCD2H"}},
      {"credit code with a wrong check character", "统一社会信用代码：91110108MA01ABCD2X", {}},
      {"credit code inside a longer code", "编号：A91110108MA01ABCD2H", {}},
      // companies
      {"company after a label", "投标人：北京华信建设工程有限公司", {"company:北京华信建设工程有限公司"}},
      {"company in a sentence", "本工程由华信路桥建设有限公司承建。", {"company:华信路桥建设有限公司"}},
      {"group with a bare ending", "投标人：华信集团（盖章）", {"company:华信集团"}},
      {"centre is no legal ending", "公司：为今后建设园区运营中心", {}},
      {"our company is no name", "近五年我公司完成城市道路新建工程十二项。", {}},
      {"a bare ending inside a sentence", "近三年经会计师事务所审计的财务报表附后。", {}},
      // addresses
      {"address", "地址：浙江省杭州市西湖区文三路90号", {"address:浙江省杭州市西湖区文三路90号"}},
      {"address after a sentence word", "我公司位于杭州市西湖区文三路90号华星大厦。",
       {"address:杭州市西湖区文三路90号"}},
      {"address before a telephone", "杭州市西湖区文三路90号电话0571-88886666",
       {"phone:057188886666", "address:杭州市西湖区文三路90号"}},
      {"a sentence with 区 and 号 is no address", "地址：访客可通过园区公众号或小程序提前预约", {}},
      {"a road project is no address", "东城区滨河大道改造工程，道路全长四点二公里。", {}},
      // persons
      {"person after a role word", "项目经理：王建国", {"person:王建国"}},
      {"person named by 由 … 担任", "技术负责人由张华担任，具有高级工程师职称。", {"person:张华"}},
      {"person named by 为", "甲公司的项目经理为张三，联系电话一三九。", {"person:张三"}},
      {"second role word after a phrase", "法定代表人或其委托代理人：王建国（签字）", {"person:王建国"}},
      {"person before a telephone label", "联系人：李明华 电话：13912345678",
       {"phone:13912345678", "person:李明华"}},
      {"a sentence after a role word", "建立以项目经理为第一责任人的质量管理体系。", {}},
      {"身份证 is no person", "法定代表人身份证：附后", {}},
      {"a form label is no person", "授权代表签字：", {}},
  };
  // Compares the complete list, so an unexpected extra find fails a row just as a missing one
  // does.
  for (const Case& c : cases) EXPECT_EQ(AllOf(c.text), c.want) << c.name;
}

// Two masked numbers are no shared entity, whatever digits they keep.
TEST(SharedEntitiesTest, MaskedNumbersNeverMatch) {
  const std::string a = "法定代表人身份证号码：110101********1233";
  const std::string b = "法定代表人身份证号码：110101********1233";
  EXPECT_TRUE(SharedEntityKindLabels(a, b).empty());
  // Stronger than the empty label list above: no value means that the first text yielded no entity
  // at all, whereas an entity that merely had no partner would give an empty map.
  EXPECT_FALSE(SharedEntityValues(a, b).has_value());
}

TEST(ExtractEntitiesTest, ValueNormalisation) {
  struct Case {
    const char* kind;
    const char* raw;
    const char* want;
  };
  // Rows sit on both sides of the limits: four runes are the shortest company name and three fail,
  // while an address passes with six runes and fails with five. "（0571）8888-6666" keeps its ASCII
  // digits only, since no byte of the full-width brackets falls between '0' and '9'. A kind that
  // the function does not know gives an empty string.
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
      {"credit_code", "91110108ma01abcd2h", "91110108MA01ABCD2H"},
      {"credit_code", "91110108ma01abcd2x", ""},  // wrong check character
      {"id_card", "110101199003071234", ""},      // wrong check digit
      {"id_card", "110101199002301233", ""},      // 30 February
      {"phone", "010-8765432", ""},               // 010 takes an eight-digit number
      {"phone", "12345678901", ""},
      {"company", "华信路桥建设有限公司", "华信路桥建设有限公司"},
      {"company", "城区市政建设管理中心", ""},  // no legal ending
      {"person", "身份证", ""},
      {"person", "为第一责", ""},
      {"phone", "（0571）8888-6666", "057188886666"},
      {"phone", "--", ""},
      {"unknown", "x", ""},
  };
  // These rows have no name, so the kind and the raw value identify a failure.
  for (const Case& c : cases) EXPECT_EQ(normalizeEntityValue(c.kind, c.raw), c.want) << c.kind << " " << c.raw;
  EXPECT_EQ(EntityKindLabel("credit_code"), "信用代码");
  EXPECT_EQ(EntityKindLabel("other"), "other");
}

TEST(ExtractEntitiesTest, OrderAndRepeats) {
  const auto got = ExtractEntities("联系人：王建国，电话13912345678，联系人：王建国，电话13912345678");
  // Must stop the test on failure, because the next lines index the first two elements. Four finds
  // shrink to two: each repeat lies in a span of its own and survives the overlap step, then falls
  // to the check for a kind and value already seen.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (extractedEntity{"phone", "13912345678"}));
  EXPECT_EQ(got[1], (extractedEntity{"person", "王建国"}));
  // Blank text returns before the expressions run.
  EXPECT_TRUE(ExtractEntities("   ").empty());
}

TEST(SharedEntitiesTest, LandlineSpelledTwoWaysIsShared) {
  // Both spellings reduce to 057188886666 before they are compared, so the hyphen makes no
  // difference.
  EXPECT_EQ(SharedEntityKindLabels("联系电话：0571-88886666", "电话 057188886666 传真"), std::vector<std::string>{"电话"});
  const auto v = SharedEntityValues("联系电话：0571-88886666", "电话 057188886666 传真");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (Values{{"电话", {"057188886666"}}}));
}

TEST(SharedEntitiesTest, KnownNameFoundWithoutRoleWord) {
  // Only this text has a role word before the name. The other one gets its person entity from the
  // second pass, which looks up the pair's known names in windows of two to four runes.
  const std::string a = "法定代表人：李明华，联系电话13912345678";
  const std::string b = "本项目由李明华负责，手机13912345678";
  EXPECT_EQ(SharedEntityKindLabels(a, b), (std::vector<std::string>{"人员", "电话"}));
  EXPECT_EQ(*SharedEntityValues(a, b), (Values{{"人员", {"李明华"}}, {"电话", {"13912345678"}}}));
  // The known names come from either side.
  EXPECT_EQ(SharedEntityKindLabels(b, a), (std::vector<std::string>{"人员", "电话"}));
}

TEST(SharedEntitiesTest, LabelsSortedInByteOrder) {
  const std::string t = "投标人：北京华信建设工程有限公司，项目经理：王建国，电话13912345678";
  // The labels come out of a std::set, so the order is that of their UTF-8 bytes: 人 starts with
  // E4, 公 with E5 and 电 with E7. Neither the text order nor the scan order shows here.
  EXPECT_EQ(SharedEntityKindLabels(t, t), (std::vector<std::string>{"人员", "公司", "电话"}));
  const auto v = SharedEntityValues(t, t);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 3u);
}

TEST(SharedEntitiesTest, NothingSharedOrNothingFound) {
  EXPECT_TRUE(SharedEntityKindLabels("", "").empty());
  EXPECT_FALSE(SharedEntityValues("", "").has_value());
  // The first text decides: without an entity there it is no value, even though the second text
  // holds a telephone number.
  EXPECT_FALSE(SharedEntityValues("没有任何实体的文字", "电话13912345678").has_value());
  // Both sides hold a telephone number but not the same one, so the result exists and is empty.
  // Callers can tell this from the case above.
  const auto v = SharedEntityValues("电话13912345678", "电话13812345678");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->empty());
  EXPECT_TRUE(SharedEntityKindLabels("电话13912345678", "电话13812345678").empty());
}

// Invalid UTF-8, leftover markup and a long text of near-matches give a result.
TEST(SharedEntitiesTest, HostileText) {
  std::string big;
  // Each round adds 44 bytes, about 2.2 MB in total, so work that grew with the square of the
  // length would make this test very slow. The stray 0xff byte directly after the name must not
  // spoil the person find, and 139123 is too short for a telephone number.
  for (int i = 0; i < 50000; ++i) big += "联系人：王建国\xff 139123 <w:t>省</w:t>";
  const auto labels = SharedEntityKindLabels(big, big);
  EXPECT_EQ(labels, std::vector<std::string>{"人员"});
  // Broken sequences and one cut off at the end of the text must pass through the scan without a
  // find.
  EXPECT_TRUE(SharedEntityKindLabels("\xc3\x28\xa0\xa1", "\xe2\x82").empty());
}

}  // namespace
}  // namespace tendra::similarity
