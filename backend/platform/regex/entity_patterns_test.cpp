#include "backend/platform/regex/entity_patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace tendra::regex {
namespace {

// Every expression compiles, and a long hostile text (no match anywhere, and
// runs of near-matches) is searched without error.
TEST(EntityPatterns, CompileAndScanLongText) {
  const EntityPatterns& p = Entities();
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "北京市海淀区1234567-";
  text += "\xff\xfe";
  int found = 0;
  for (const Regex& r : p.Phone) found += static_cast<int>(r.FindAll(text).size());
  for (const Regex& r : p.Address) found += static_cast<int>(r.FindAll(text).size());
  found += static_cast<int>(p.Company.FindAll(text).size());
  found += static_cast<int>(p.Person.FindAll(text).size());
  found += static_cast<int>(p.IDCard.FindAll(text).size());
  found += static_cast<int>(p.CreditCode.FindAll(text).size());
  EXPECT_GT(found, 0);
  EXPECT_EQ(p.Person.NumGroups(), 1);
}

}  // namespace
}  // namespace tendra::regex
