/*
 * Checks the field readers with tables of instruction and result texts. The first test feeds a
 * frame piece by piece and looks at its final kind, the second runs both bookmark readers over
 * each instruction, and the third covers page numbers, including digits of several bytes. Each
 * failure prints the input it came from.
 */
#include "backend/domain/parse/docx/fields.h"

#include <gtest/gtest.h>

namespace tendra::parse::docx {
namespace {

TEST(FieldInstructions, KindFollowsTheGrowingInstruction) {
  struct Case {
    std::vector<const char*> pieces;  // instruction text as the walker gathers it
    const char* kind;
  };
  // Order matters in the mixed rows: " PAGEREF _Toc1" is first a page reference, then turns into a
  // hyperlink once " HYPERLINK" is added, because that keyword is tested earlier.
  const Case cases[] = {
      {{" TOC \\o \"1-3\" \\h \\z \\u "}, kFieldTOC},
      {{" HYPERLINK \\l \"_Toc123\" "}, kFieldHyperlink},
      {{" PAGEREF _Toc123 \\h "}, kFieldPageRef},
      {{" PAGE ", " \\* MERGEFORMAT "}, kFieldOther},
      {{" HYPER", "LINK \\l \"x\""}, kFieldHyperlink},
      {{"toc \\o"}, kFieldTOC},                        // upper-cased before the test
      {{" HYPERLINK \\l a", " TOC"}, kFieldTOC},       // toc wins
      {{" PAGEREF _Toc1", " HYPERLINK"}, kFieldHyperlink},
  };
  for (const Case& c : cases) {
    wordFieldFrame f;
    for (const char* p : c.pieces) {
      f.instr += p;
      // Classifying after each piece shows that an early result is not final: " HYPER" alone
      // leaves "other", and "LINK" completes the keyword.
      f.classifyFromInstr();
    }
    EXPECT_EQ(f.kind, c.kind) << f.instr;
  }
  classifyFromInstr(nullptr);  // a missing frame is ignored
}

TEST(FieldInstructions, AnchorsAndTargets) {
  struct Case {
    const char* instr;
    const char* anchor;
    const char* target;
  };
  const Case cases[] = {
      {R"( HYPERLINK \l "_Toc100200" )", "_Toc100200", ""},
      {R"( HYPERLINK \L "_Toc1" )", "_Toc1", ""},
      {R"(HYPERLINK /l "  spaced name  ")", "spaced name", ""},
      {R"(HYPERLINK \l "")", "", ""},
      {R"(HYPERLINK \l "unclosed)", "", ""},
      {R"(HYPERLINK \l _Toc9\h)", "_Toc9", ""},
      {R"(HYPERLINK "http://x.example/")", "", ""},
      {R"(HYPERLINK \l   )", "", ""},
      {R"( PAGEREF _Toc123 \h )", "", "_Toc123"},
      {R"(pageref "_Toc 5" \h)", "", "_Toc 5"},
      {R"(PAGEREF)", "", ""},
      {R"(PAGE)", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractHyperlinkAnchor(c.instr), c.anchor) << c.instr;
    // Both readers see every instruction, so a row also proves that the reader whose keyword is
    // absent gives "".
    EXPECT_EQ(extractPageRefTarget(c.instr), c.target) << c.instr;
  }
  // The ideographic space U+3000 ends a token just as an ASCII space does.
  EXPECT_EQ(readInstrToken("  _Toc1\u3000rest"), "_Toc1");
  EXPECT_EQ(readInstrToken("a\\b"), "a");
}

TEST(FieldInstructions, PageTokens) {
  struct Case {
    const char* result;
    const char* token;
  };
  const Case cases[] = {
      {"12345", "1234"}, {"- 7 -", "7"}, {"no digit", ""}, {"", ""}, {"p12x34", "12"},
      {"\xEF\xBC\x93", "\xEF\xBC\x93"},                  // one full-width digit: 3 bytes
      {"\xEF\xBC\x91\xEF\xBC\x92", ""},                  // two: 6 bytes
      {"\xD9\xA3", "\xD9\xA3"},                          // Arabic-Indic three
  };
  for (const Case& c : cases) EXPECT_EQ(extractDigitsToken(c.result), c.token) << c.result;
}

}  // namespace
}  // namespace tendra::parse::docx
