/*
 * Pins the JSON of exclusion refs and of empty settings byte for byte, and decodes records back to
 * compare them whole. Key order and the choice between a left-out key, null and zero are thus part
 * of what is checked. No store or manager takes part.
 */
#include "backend/domain/project/project.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tendra::project {
namespace {

using ::testing::StartsWith;

TEST(ProjectJsonTest, ExclusionRefWritesRequiredKeysAndPresentSentenceIndex) {
  struct Case {
    ExclusionRef ref;
    const char* want;
  };
  // The second ref writes a sentence index of 0 because the optional is set; the third leaves it
  // unset, so that key alone is missing.
  const Case cases[] = {
      {{}, R"({"source":"","docId":"","paraIndex":0})"},
      {{.Source = "project", .DocID = "d1", .ParaIndex = 2, .SentenceIndex = 0},
       R"({"source":"project","docId":"d1","paraIndex":2,"sentenceIndex":0})"},
      {{.Source = "reference", .DocID = "r1", .ParaIndex = -1, .ParseBlockID = "b", .SectionID = "s",
        .TextHash = "h", .Text = "t", .TextPreview = "p", .RefParagraphID = "rp", .TemplateMode = "sections"},
       R"({"source":"reference","docId":"r1","paraIndex":-1,"parseBlockId":"b","sectionId":"s","textHash":"h",)"
       R"("text":"t","textPreview":"p","refParagraphId":"rp","templateMode":"sections"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DumpJson(ToJson(c.ref)), c.want);
    auto back = ExclusionRefFromJson(*ParseJson(c.want));
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(*back, c.ref) << c.want;
  }
}

TEST(ProjectJsonTest, SettingsRoundTripAndEmptyForm) {
  EXPECT_EQ(EncodeSettings({}), R"({"whitelistTexts":null,"focusKeywords":null})");
  // Every field gets a value other than its default, so one lost in either direction breaks the
  // final comparison. A new field needs a line here to be covered.
  ProjectSettings s;
  s.WhitelistTexts = {"w"};
  s.ExcludedParagraphs = {"e"};
  s.GlobalRefParagraphIDs = {"g"};
  s.ExclusionRefs = {{.Source = "manual", .DocID = "", .ParaIndex = 0, .Text = "x"}};
  s.ExclusionKeywords = {"k"};
  s.ExclusionTexts = {"t"};
  s.FocusKeywords = {"f"};
  s.TenderDocID = "d";
  s.SimHashMaxDistance = 3;
  s.MinHashThreshold = 0.4;
  s.NgramThreshold = 0.72;
  s.MinOverlapRunes = 8;
  s.MinMergedSpanRunes = 12;
  s.SegmentMatchThreshold = 0.25;
  s.ScreeningMode = true;
  s.AnalysisMode = "strict";
  auto back = DecodeSettings(EncodeSettings(s));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(DecodeSettings("{}").value(), ProjectSettings{});

  // In turn: an array for the object, a string for a list, a fraction for an int, and text cut
  // short.
  for (const char* bad : {"[1]", R"({"focusKeywords": "x"})", R"({"minOverlapRunes": 1.5})", "{"}) {
    EXPECT_FALSE(DecodeSettings(bad)) << bad;
  }
}

}  // namespace
}  // namespace tendra::project
