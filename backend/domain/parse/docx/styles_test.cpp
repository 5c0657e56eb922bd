/*
 * Checks how styles are read and how headings are resolved from them, first with a catalog and
 * then without one. One XML fixture feeds the main table of cases, each style in it standing for
 * one rule or edge case, and the table runs twice to cover computed and remembered answers alike.
 * The remaining tests cover cycles, malformed input and the two text parsers.
 */
#include "backend/domain/parse/docx/styles.h"

#include <gtest/gtest.h>

namespace tendra::parse::docx {
namespace {

// Chapter refers to Level2 before it is defined, so parents can be looked up only after the whole
// part is read. Deep2 names its parent in another case and with blanks around it.
constexpr const char* kStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:styles xmlns:w="urn:w">
  <w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>
    <w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>
  <w:style w:styleId="Chapter"><w:name w:val="Chapter"/><w:basedOn w:val="Level2"/></w:style>
  <w:style w:styleId="Level2"><w:pPr><w:outlineLvl w:val=" 1 "/></w:pPr></w:style>
  <w:style w:styleId="Deep3"><w:basedOn w:val="Deep2"/></w:style>
  <w:style w:styleId="Deep2"><w:basedOn w:val=" deep1 "/></w:style>
  <w:style w:styleId="Deep1"><w:basedOn w:val="Level2"/></w:style>
  <w:style w:styleId="LoopA"><w:name w:val="标题3"/><w:basedOn w:val="LoopB"/></w:style>
  <w:style w:styleId="LoopB"><w:basedOn w:val="LoopA"/></w:style>
  <w:style w:styleId="RunLevel"><w:rPr><w:outlineLvl w:val="2"/></w:rPr></w:style>
  <w:style w:styleId="BadLevel"><w:pPr><w:outlineLvl w:val="9"/></w:pPr><w:basedOn w:val="Heading1"/></w:style>
  <w:style w:styleID="OldCase"><w:pPr><w:outlineLvl w:val="4"/></w:pPr></w:style>
  <w:style><w:name w:val="no id"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>
  <w:style w:styleId="Body"><w:name w:val="Body Text"/></w:style>
</w:styles>)";

TEST(StyleCatalog, ResolvesHeadingsThroughStylesChainsAndNames) {
  auto catalog = ParseStylesXML(std::string_view(kStyles));
  ASSERT_TRUE(catalog) << catalog.error().Text();
  EXPECT_EQ(catalog->Styles().size(), 12u);  // the style without an id is dropped
  struct Case {
    const char* styleId;
    // An empty optional means the paragraph sets no outline level of its own.
    std::optional<int> direct;
    HeadingResolution want;
  };
  // Each result is outline level, heading level and flag, the second being the first plus one for
  // a heading. Chapter takes 1 from Level2 and so becomes heading level 2.
  const Case cases[] = {
      {"Heading1", std::nullopt, {0, 1, true}},
      {" heading1 ", std::nullopt, {0, 1, true}},  // case and blanks do not matter
      {"Chapter", std::nullopt, {1, 2, true}},     // inherited
      {"Deep3", std::nullopt, {1, 2, true}},       // three inheritances
      {"LoopB", std::nullopt, {0, 0, false}},      // cycle ends; neither id nor empty name says more
      {"LoopA", std::nullopt, {2, 3, true}},       // cycle ends; name 标题3 answers
      {"RunLevel", std::nullopt, {0, 0, false}},   // outline level outside pPr ignored
      {"BadLevel", std::nullopt, {0, 1, true}},    // level 9 invalid, so the parent's applies
      {"oldcase", std::nullopt, {4, 5, true}},     // styleID spelling
      {"Body", std::nullopt, {0, 0, false}},
      {"Body", 3, {3, 4, true}},                   // direct level wins
      {"Heading1", 9, {0, 1, true}},               // direct 9 ignored
      {"Unknown", std::nullopt, {0, 0, false}},
      {"heading2", std::nullopt, {1, 2, true}},    // id pattern without definition
      {"", std::nullopt, {0, 0, false}},
  };
  // The second pass is answered from what the first remembered.
  for (int pass = 0; pass < 2; ++pass) {
    // Rows with a valid direct level bypass the memory in both passes. The row with direct level 9
    // does not: it gets what was remembered for Heading1, even in the first pass.
    for (const Case& c : cases) {
      EXPECT_EQ(catalog->ResolveHeading(c.styleId, c.direct), c.want) << c.styleId << " pass " << pass;
    }
  }
}

TEST(StyleCatalog, LoopWithoutNamesFallsThroughToNothing) {
  // Fields are given in the order id, name, basedOn, outline level. The third definition has a
  // valid level but no id, so it is dropped and the size is 2.
  auto catalog = NewStyleCatalog({{"A", "", "B", std::nullopt}, {"B", "", "A", std::nullopt}, {"", "x", "", 0}});
  EXPECT_EQ(catalog.Styles().size(), 2u);
  // The walk goes from A to B and back to A, where it stops. Neither the id "A" nor its empty name
  // matches a pattern.
  EXPECT_EQ(catalog.ResolveHeading("A", std::nullopt), (HeadingResolution{0, 0, false}));
}

TEST(StyleCatalog, MalformedStylesGiveAnError) {
  // The style element is never closed, so the error must surface instead of a partly filled
  // catalog.
  EXPECT_FALSE(ParseStylesXML(std::string_view("<w:styles><w:style w:styleId=\"A\"></w:styles>")));
  // Empty input is an error too, not an empty catalog.
  EXPECT_FALSE(ParseStylesXML(std::string_view("")));
}

TEST(StyleCatalog, OutlineLevelTextAndStylePatterns) {
  struct Lvl {
    const char* text;
    std::optional<int> want;
  };
  // Covers both ends of the range: 8 is the last valid level, 9 and -1 lie just outside. Text that
  // is not wholly a number is refused.
  for (const Lvl& c : {Lvl{"0", 0}, Lvl{" 8 ", 8}, Lvl{"9", std::nullopt}, Lvl{"-1", std::nullopt},
                       Lvl{"", std::nullopt}, Lvl{"two", std::nullopt}, Lvl{"1.5", std::nullopt}}) {
    EXPECT_EQ(parseOutlineLevel(c.text), c.want) << c.text;
  }
  struct Pat {
    const char* name;
    int want;
  };
  // "Subtitle" counts as level 1 because it contains "title", and "7" lies beyond the six numbered
  // patterns. "heading 1" with its blank gives 0, so a style of that name needs an outline level
  // or a matching id.
  for (const Pat& c : {Pat{"Heading3", 3}, Pat{"标题2", 2}, Pat{" 6 ", 6}, Pat{"7", 0}, Pat{"Title", 1},
                       Pat{"标题", 1}, Pat{"Subtitle", 1}, Pat{"heading 1", 0},
                       Pat{"Normal", 0}}) {
    EXPECT_EQ(headingLevelFromStyle(c.name), c.want) << c.name;
  }
  // Without a catalog: direct level, then the style id.
  EXPECT_EQ(resolveBlockHeading(nullptr, "Body", 2), (HeadingResolution{2, 3, true}));
  // The invalid direct level decides here, although the id alone would give level 2, as the next
  // line shows.
  EXPECT_EQ(resolveBlockHeading(nullptr, "Heading2", 9), (HeadingResolution{0, 0, false}));
  EXPECT_EQ(resolveBlockHeading(nullptr, "Heading2", std::nullopt), (HeadingResolution{1, 2, true}));
}

}  // namespace
}  // namespace tendra::parse::docx
