/*
 * Builds one constant table on the first call and returns a reference to it; a pattern that does
 * not compile ends the process at that call.
 */
#include "backend/platform/regex/entity_patterns.h"

namespace tendra::regex {

const EntityPatterns& Entities() {
  // Values go to fields by position. Four of the fields share the type Regex, so swapping two of
  // them still compiles and silently mixes up the results.
  static const EntityPatterns patterns{
      {Regex::MustCompile(R"(1[3-9]\d{9})"), Regex::MustCompile(R"(0\d{2,3}[-\s]?\d{7,8})"),
       Regex::MustCompile(R"(\d{3,4}[-\s]\d{7,8})")},
      Regex::MustCompile(R"((?i)\b\d{6}(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])\d{3}[\dXx]\b|\b\d{15}\b)"),
      Regex::MustCompile(
          R"([\p{Han}A-Za-z0-9（）()·]{2,40}(?:有限责任公司|股份有限公司|有限公司|集团公司|集团|公司|事务所|研究院|中心|工作室))"),
      {Regex::MustCompile(R"([\p{Han}]{2,12}(?:省|自治区)[\p{Han}0-9\-]{2,50}(?:号|室|层|栋|单元|镇|乡|村)?)"),
       Regex::MustCompile(R"([\p{Han}]{2,8}[市区县][\p{Han}0-9A-Za-z\-路街道巷弄号]{4,50})")},
      Regex::MustCompile(
          R"((?:法定代表人|法人(?:代表)?|企业法人|单位负责人|联系人|姓名|项目经理|技术负责人|授权代表|委托代理人|项目负责人|成员|主要人员)(?:\([^)]{0,20}\))?[:：\s]*([\p{Han}·]{2,4}))"),
      Regex::MustCompile(R"((?i)[0-9A-HJ-NPQRTUWXY]{2}\d{6}[0-9A-HJ-NPQRTUWXY]{10})"),
  };
  return patterns;
}

}  // namespace tendra::regex
