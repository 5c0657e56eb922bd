// The field rules of a described record, written and read back.
#include "backend/base/json_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tendra::fieldtest {

struct Inner {
  int N = 0;
  bool operator==(const Inner&) const = default;
};
TENDRA_JSON_RECORD(Inner, "inner", json::Field("n", &R::N))

struct Outer {
  std::string Name;
  double Whole = 0;
  double Raw = 0;
  double Gone = 0;
  std::vector<std::string> Tags;
  std::vector<int> Cols;
  std::optional<bool> Flag;
  std::optional<std::vector<std::string>> Codes;
  std::optional<Inner> One;
  std::vector<Inner> Many;
  bool operator==(const Outer&) const = default;
};
TENDRA_JSON_RECORD(Outer, "outer",
                   json::Field("name", &R::Name),
                   json::Field("whole", &R::Whole),
                   json::Field("raw", &R::Raw).Plain(),
                   json::Field("gone", &R::Gone).OmitEmpty(),
                   json::Field("tags", &R::Tags).OrNull(),
                   json::Field("cols", &R::Cols).OmitEmpty(),
                   json::Field("flag", &R::Flag).OmitEmpty(),
                   json::Field("codes", &R::Codes),
                   json::Field("one", &R::One).OmitEmpty(),
                   json::Field("many", &R::Many))

TEST(JsonFields, EachRuleWritesItsForm) {
  struct Case {
    Outer in;
    std::string want;
  };
  Outer full;
  full.Name = "a";
  full.Whole = 16;
  full.Raw = 16;
  full.Gone = 0.5;
  full.Tags = {"t"};
  full.Cols = {1, 2};
  full.Flag = false;
  full.Codes = std::vector<std::string>{};
  full.One = Inner{3};
  full.Many = {Inner{1}};
  const Case cases[] = {
      {Outer{}, R"({"name":"","whole":0,"raw":0.0,"tags":null,"codes":null,"many":[]})"},
      {full,
       R"({"name":"a","whole":16,"raw":16.0,"gone":0.5,"tags":["t"],"cols":[1,2],"flag":false,"codes":[],)"
       R"("one":{"n":3},"many":[{"n":1}]})"},
  };
  for (const auto& c : cases) {
    const Json j = json::ToJson(c.in);
    EXPECT_EQ(DumpJson(j), c.want);
    auto back = json::Decode<Outer>(j);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(*back, c.in);
  }
}

TEST(JsonFields, ReadingRefusesWrongTypesByName) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":1})", "decode outer.name: not a string"},
      {R"({"cols":[1.5]})", "decode outer.cols: not a list of integers"},
      {R"({"flag":"yes"})", "decode outer.flag: not a boolean"},
      {R"({"one":{"n":"x"}})", "decode inner.n: not an integer"},
      {R"({"many":{}})", "decode outer.many: not a list"},
      {R"([1])", "decode outer: not an object"},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::Decode<Outer>(Json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Text(), want) << text;
  }
}

TEST(JsonFields, KindsListTheKeysInOrder) {
  std::string got;
  for (const auto& k : json::Kinds<Outer>()) got += k.key + ":" + k.kind + " ";
  EXPECT_EQ(got,
            "name:string whole:number raw:number gone:number tags:list cols:list flag:boolean codes:list "
            "one:object many:list ");
}

}  // namespace tendra::fieldtest
