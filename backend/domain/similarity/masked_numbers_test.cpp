#include "backend/domain/similarity/masked_numbers.h"

#include <gtest/gtest.h>

namespace tendra::similarity {
namespace {

TEST(MaskedNumbersTest, NumbersAndTheirLabelsLeaveTheText) {
  struct Case {
    const char* text;
    bool masked;
    const char* rest;
  };
  const Case cases[] = {
      {"身份证号码：110101********1233", true, ""},
      {"手机：139＊＊＊＊5678", true, ""},
      {"法定代表人：王建国，身份证号：330106******1234。", true, "法定代表人：王建国，。"},
      {"身份证号：110101********1233，手机：139****5678", true, "，"},
      // A sentence before the number is no label: only the number goes.
      {"本项目负责人的身份证件号码如下所列供评标委员会核验：110101********1233", true,
       "本项目负责人的身份证件号码如下所列供评标委员会核验："},
      // Fewer than three stars is a footnote mark or a product code, not a mask.
      {"注*：型号AB*1", false, "注*：型号AB*1"},
      {"身份证号码：110101199003071233", false, "身份证号码：110101199003071233"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasMaskedNumber(c.text), c.masked) << c.text;
    EXPECT_EQ(WithoutMaskedNumbers(c.text), c.rest) << c.text;
  }
}

}  // namespace
}  // namespace tendra::similarity
