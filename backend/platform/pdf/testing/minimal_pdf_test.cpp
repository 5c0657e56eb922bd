/*
 * Builds small PDF files in memory and checks their bytes as text. A helper walks the
 * cross-reference sections and compares each in-use offset with the object header found there. One
 * test runs it on the same description with and without an incremental update; the other compares
 * the string encoders with exact literals.
 */
#include "backend/platform/pdf/testing/minimal_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "backend/platform/regex/regex.h"

namespace tendra::pdf::testing {
namespace {

// Every in-use entry of every cross-reference section points at "N 0 obj" of
// its own object: readers that trust the table find each object where it says.
void ExpectExactXref(const std::string& pdf) {
  static const regex::Regex kSection =
      regex::Regex::MustCompileLatin1(R"(xref\n((?:\d+ \d+\n(?:\d{10} \d{5} [nf] \n)+)+))");
  static const regex::Regex kSub = regex::Regex::MustCompileLatin1(R"((\d+) (\d+)\n)");
  size_t sections = 0;
  for (const regex::Match& m : kSection.FindAll(pdf)) {
    ++sections;
    std::string_view body = m.Group(pdf, 1);
    size_t pos = 0;
    regex::Match sub;
    // Find may match further on, so a match counts only when it starts exactly at pos, where the
    // next subsection header must stand.
    while (kSub.Find(body, &sub, pos) && static_cast<size_t>(sub.Begin()) == pos) {
      int first = std::stoi(std::string(sub.Group(body, 1)));
      int count = std::stoi(std::string(sub.Group(body, 2)));
      pos = static_cast<size_t>(sub.End());
      // An entry is 20 bytes: ten offset digits, a blank, five generation digits, a blank, the
      // type letter at index 17, a blank and a newline. The steps leave pos on the next header.
      for (int i = 0; i < count; ++i, pos += 20) {
        std::string_view entry = body.substr(pos, 20);
        if (entry[17] != 'n') continue;
        size_t offset = std::stoul(std::string(entry.substr(0, 10)));
        std::string head = std::to_string(first + i) + " 0 obj";
        EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << first + i;
      }
    }
  }
  // Without this, a file in which the pattern finds no section would pass with nothing compared.
  EXPECT_GE(sections, 1u);
}

TEST(MinimalPdfTest, CrossReferenceIsExactWithAndWithoutUpdate) {
  Spec spec;
  spec.pages.resize(2);
  spec.pages[0].texts.push_back({72, 700, 12, "A (b) \\c", Font::kHelvetica});
  spec.pages[1].texts.push_back({72, 700, 12, "中文", Font::kUnicode});
  spec.info = {{"Title", "(Old)"}};
  spec.outlineTitles = {"(Chapter)"};
  spec.extraObjects = {"<< /Foo (bar) >>"};
  ExpectExactXref(Build(spec));
  spec.updatedInfo = {{"Title", "(New)"}};
  std::string updated = Build(spec);
  ExpectExactXref(updated);
  // The update's trailer points back to the first section.
  EXPECT_THAT(updated, ::testing::HasSubstr("/Prev "));
  EXPECT_THAT(updated, ::testing::HasSubstr("(A \\(b\\) \\\\c) Tj"));
  EXPECT_THAT(updated, ::testing::HasSubstr("<4E2D6587> Tj"));
}

TEST(MinimalPdfTest, StringForms) {
  EXPECT_EQ(Literal("a(b)\\"), "(a\\(b\\)\\\\)");
  EXPECT_EQ(Utf16Hex("Zh"), "<FEFF005A0068>");
  // U+1F600 lies outside the BMP and needs a surrogate pair: less 0x10000 it is 0xF600, whose
  // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
  EXPECT_EQ(Utf16Hex("页😀"), "<FEFF9875D83DDE00>");
}

}  // namespace
}  // namespace tendra::pdf::testing
