// The field rules of a described record, written and read back.
#include "backend/base/json_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tendra::fieldtest {

// Nested in Outer both as an optional and as list elements. Its defaulted equality is what lets
// Outer's own defaulted equality compile.
struct Inner {
  int N = 0;
  bool operator==(const Inner&) const = default;
};
// The record name given here is what a failed read reports. A bad n inside Outer's one comes back
// as "decode inner.n", not as a path through outer.
TENDRA_JSON_RECORD(Inner, "inner", json::Field("n", &R::N))

struct Outer {
  std::string Name;
  double Whole = 0;
  double Raw = 0;
  double Gone = 0;
  std::vector<std::string> Tags;
  std::vector<int> Cols;
  // Three states: absent, false and true. Only absence counts as empty for writing.
  std::optional<bool> Flag;
  // An absent list and a present empty one are different values, written as null and [].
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
  // A present false must still be written, although OmitEmpty is set on flag.
  full.Flag = false;
  // Present but empty, so codes must write [] here where the default record writes null.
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
    // The way back must restore what the rules left out or wrote as null: a missing gone reads as
    // 0, a null tags as an empty list, a null codes as no value.
    auto back = json::Decode<Outer>(j);
    // An assertion, not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(*back, c.in);
  }
}

TEST(JsonFields, ReadingRefusesWrongTypesByName) {
  // Each text is valid JSON with a single wrong type, since Json::parse would throw on malformed
  // text before Decode is reached. The messages name the record and the key, and a wrong element
  // such as 1.5 in cols is reported against the whole list. Text that is not an object names the
  // record alone.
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
  // An optional shows the kind of what it holds: flag is boolean, codes is list and one is object.
  // Every entry ends in a space, so the expected text does too.
  for (const auto& k : json::Kinds<Outer>()) got += k.key + ":" + k.kind + " ";
  EXPECT_EQ(got,
            "name:string whole:number raw:number gone:number tags:list cols:list flag:boolean codes:list "
            "one:object many:list ");
}

// The direct read of a text must give what decoding ParseJson's tree gives, or
// give up; it must never take a text the tree refuses, nor read a value
// differently. want says whether the direct read is expected to take the text.
TEST(JsonFields, DirectReadAgreesWithTheTree) {
  // 300 nested arrays under a key Outer does not have: the direct read has to give up on depth
  // even inside a value it would only skip.
  const std::string deep = std::string(R"({"x":)") + std::string(300, '[') + std::string(300, ']') + "}";
  struct Case {
    std::string text;
    // False says only that DecodeText gives up. The loop then moves on without asking the tree, so
    // such a case claims nothing about what ParseJson does with the text.
    bool direct;
  };
  const Case cases[] = {
      {R"({"name":"a","whole":16,"raw":0.25,"tags":["t",null],"cols":[1,null,2.0],"flag":false,)"
       R"("codes":["c"],"one":{"n":3},"many":[{"n":1},null,{}]})",
       true},
      {" \t\r\n{ \"name\" : \"b\" , \"many\" : [ ] } \n", true},
      {R"({"name":null,"tags":null,"one":null,"codes":[]})", true},
      {R"({"unknown":{"a":[1,{"b":null}],"c":"\u00e9"},"name":"k"})", true},
      {R"({"n\u0061me":"escaped key"})", true},
      // Strings: escapes, pairs of surrogates, bytes of every UTF-8 length.
      {R"({"name":"\"\\\/\b\f\n\r\t\u0000\u20AC\ud83d\ude00"})", true},
      {"{\"name\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x7F\"}", true},
      {R"({"name":"\ud83d"})", false},
      {R"({"name":"\ude00"})", false},
      {R"({"name":"\ud83d\u0041"})", false},
      {R"({"name":"\x"})", false},
      {R"({"name":"\u12G4"})", false},
      {"{\"name\":\"\x01\"}", false},
      {"{\"name\":\"\xC0\xAF\"}", false},
      {"{\"name\":\"\xED\xA0\x80\"}", false},
      {"{\"name\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"name\":\"\xE4\xB8\"}", false},
      {"{\"name\":\"\x80\"}", false},
      // Numbers in every form ParseJson distinguishes.
      {R"({"whole":-0,"raw":-0.0})", true},
      {R"({"whole":1.5e3,"raw":2E-2})", true},
      {R"({"whole":18446744073709551616,"raw":-9223372036854775809})", true},
      {R"({"cols":[9223372036854775807,-9223372036854775808]})", false},  // int does not hold them
      {R"({"cols":[2147483647,-2147483648,1e2]})", true},
      {R"({"cols":[1.5]})", false},
      {R"({"whole":1e400})", false},
      {R"({"whole":1e-400})", false},
      {R"({"whole":01})", false},
      {R"({"whole":.5})", false},
      {R"({"whole":1.})", false},
      {R"({"whole":+1})", false},
      {R"({"whole":-})", false},
      {R"({"whole":1e})", false},
      // Structure.
      {R"({"name":"a",})", false},
      {R"({"name" "a"})", false},
      {R"({"name":"a" "whole":1})", false},
      {R"({"cols":[1,]})", false},
      {R"({"cols":[,1]})", false},
      {R"({"name":"a"} x)", false},
      {R"({"name":"a"}{})", false},
      {"\xEF\xBB\xBF{\"name\":\"bom\"}", false},
      {R"({"flag":tru})", false},
      {R"({"flag":nul})", false},
      {R"({"one":[]})", false},
      {R"({"name":"first","name":"second"})", false},
      {R"({"name":null,"name":"second"})", false},
      {R"({"unknown":1,"unknown":2})", true},
      {deep, false},
      {"[]", false},
      {"null", false},
      {"", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    const auto direct = json::DecodeText<Outer>(c.text);
    // An expectation, so a wrong verdict on one text is reported and the remaining texts still
    // run.
    EXPECT_EQ(direct.has_value(), c.direct) << c.text;
    if (!direct) continue;
    auto tree = ParseJson(c.text);
    // Once the direct read has taken a text, the tree must parse and decode it too; a failure here
    // means the direct read accepts more than the tree.
    ASSERT_TRUE(tree) << c.text;
    auto decoded = json::Decode<Outer>(*tree);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*direct, *decoded) << c.text;
    // Equality treats -0.0 and 0.0 as the same, so the sign is compared apart. The case with -0
    // and -0.0 depends on these two checks.
    EXPECT_EQ(std::signbit(direct->Whole), std::signbit(decoded->Whole)) << c.text;
    EXPECT_EQ(std::signbit(direct->Raw), std::signbit(decoded->Raw)) << c.text;
  }
}

}  // namespace tendra::fieldtest
