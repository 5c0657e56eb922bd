#include "backend/domain/parse/pdf/page_labels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace reader = ::tendra::pdf;
namespace mk = ::tendra::pdf::testing;

TEST(PageLabelsTest, FooterForms) {
  struct Case {
    std::string text;
    std::string label;
    std::optional<int64_t> value;
  };
  std::vector<Case> cases = {
      {" 12 ", "12", 12},
      {"第 5 页", "5", 5},
      {"第5页", "5", 5},
      {"5/20", "5", 5},
      {"5 / 20", "5", 5},
      {"iv", "iv", 4},
      {"XIV", "XIV", 14},
      {"3-4", "3-4", std::nullopt},
      {"3–4", "3–4", std::nullopt},
      {"3 - 4", "3 - 4", std::nullopt},
      {"12345", "", std::nullopt},
      {"Page 3", "", std::nullopt},
      {"第 5 页 共 20 页", "5", 5},
      {"第5页共20页", "5", 5},
      {"第 5 页，共 20 页", "5", 5},
      {"第 5 页, 共 20 页", "5", 5},
      {"第 5 页 / 共 20 页", "5", 5},
      {"第 5 页 共 20", "", std::nullopt},
      {"共 20 页", "", std::nullopt},
      {"第 5 页 第 20 页", "", std::nullopt},
      {"Iv", "", std::nullopt},
      {"IIIIIIIII", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(footerNumberLabel(c.text), c.label);
    EXPECT_EQ(footerNumericValue(c.text), c.value);
  }
}

TEST(PageLabelsTest, RomanNumerals) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  std::vector<Case> cases = {
      {"i", 1},
      {"IV", 4},
      {"ix", 9},
      {"XL", 40},
      {"MCMXCIV", 1994},
      {" mmxxiv ", 2024},
      {"IIII", 4},
      {"MMMMMMMMMM", 10000},
      {"MMMMMMMMMMI", std::nullopt},
      {"", std::nullopt},
      {"IVX1", std::nullopt},
      {"MMMMMMMMMMMMMMMM", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(romanToInt(c.text), c.want) << c.text;
}

TEST(PageLabelsTest, RunsOfThreeOrMore) {
  struct Case {
    std::string name;
    PageLabelMap candidates;
    std::optional<PageLabelMap> want;
  };
  std::vector<Case> cases = {
      {"three in a row", {{1, "1"}, {2, "2"}, {3, "3"}}, PageLabelMap{{1, "1"}, {2, "2"}, {3, "3"}}},
      {"two only", {{1, "1"}, {2, "2"}}, std::nullopt},
      {"a gap in the numbers", {{1, "1"}, {2, "2"}, {3, "4"}}, std::nullopt},
      {"a gap in the pages", {{1, "1"}, {2, "2"}, {4, "3"}}, std::nullopt},
      {"offset start", {{5, "1"}, {6, "2"}, {7, "3"}, {9, "9"}}, PageLabelMap{{5, "1"}, {6, "2"}, {7, "3"}}},
      {"roman run", {{1, "iii"}, {2, "iv"}, {3, "v"}}, PageLabelMap{{1, "iii"}, {2, "iv"}, {3, "v"}}},
      {"roman then arabic breaks", {{1, "iii"}, {2, "iv"}, {3, "1"}, {4, "2"}}, std::nullopt},
      {"range on its own", {{4, "3-4"}}, PageLabelMap{{4, "3-4"}}},
      {"range breaks a run", {{1, "1"}, {2, "2"}, {3, "3-4"}, {4, "4"}}, PageLabelMap{{3, "3-4"}}},
      {"long run restarts",
       {{1, "1"}, {2, "2"}, {3, "3"}, {4, "1"}, {5, "2"}, {6, "3"}, {7, "4"}},
       PageLabelMap{{1, "1"}, {2, "2"}, {3, "3"}, {4, "1"}, {5, "2"}, {6, "3"}, {7, "4"}}},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(validateFooterRuns(c.candidates, 0), c.want) << c.name;
}

reader::Block BlockAt(std::string text, double y) {
  reader::Block b;
  b.text = std::move(text);
  b.y = y;
  return b;
}

TEST(PageLabelsTest, PrimaryBottomBand) {
  // Page 2's band varies; pages 1 and 3 carry plain footers around it.
  auto run = [](std::vector<reader::Block> page2) {
    std::map<int, std::vector<reader::Block>> pages = {
        {1, {BlockAt("正文", 700), BlockAt("1", 30)}},
        {2, std::move(page2)},
        {3, {BlockAt("正文", 700), BlockAt("3", 30)}},
    };
    FolioscanLabelSource source{
        [] { return std::nullopt; },
        [] { return 3; },
        [pages](int p) -> Result<std::vector<reader::Block>> { return pages.at(p); },
    };
    return buildFolioscanPageLabels(source);
  };
  PageLabelMap all{{1, "1"}, {2, "2"}, {3, "3"}};
  EXPECT_EQ(run({BlockAt("2", 30), BlockAt("正文", 700)}), all);
  EXPECT_EQ(run({BlockAt("2", 42), BlockAt("正文", 700), BlockAt("备注", 30)}), all) << "12 above the lowest";
  EXPECT_EQ(run({BlockAt("2", 42.5), BlockAt("备注", 30)}), std::nullopt) << "12.5 above the lowest";
  EXPECT_EQ(run({BlockAt("甲", 30), BlockAt("乙", 31), BlockAt("  ", 31), BlockAt("丙", 32), BlockAt("2", 30)}),
            std::nullopt)
      << "three misses first";
  EXPECT_EQ(run({BlockAt("甲", 30), BlockAt("乙", 31), BlockAt(" \n ", 31), BlockAt("2", 30)}), all)
      << "empty texts are no misses";
  EXPECT_EQ(run({BlockAt(" 第 2\n页 ", 30)}), all) << "normalised first";
  EXPECT_EQ(run({}), std::nullopt);

  // The document's own labels win, unchecked, even on one page.
  FolioscanLabelSource own{
      [] {
        return std::vector<std::string>{"i", " ", "1 "};
      },
      [] { return 3; },
      [](int) -> Result<std::vector<reader::Block>> { return Fail("not read"); },
  };
  EXPECT_EQ(buildFolioscanPageLabels(own), (PageLabelMap{{1, "i"}, {3, "1 "}}));
  FolioscanLabelSource blank{
      [] {
        return std::vector<std::string>{"", ""};
      },
      [] { return 2; },
      [](int) -> Result<std::vector<reader::Block>> { return Fail("not read"); },
  };
  EXPECT_EQ(buildFolioscanPageLabels(blank), std::nullopt);
  EXPECT_EQ(buildFolioscanPageLabels(static_cast<const reader::Document*>(nullptr)), std::nullopt);
}

reader::Row RowAt(int64_t y, std::vector<reader::RowItem> items) { return reader::Row{y, std::move(items)}; }

TEST(PageLabelsTest, SecondaryRowGroups) {
  auto run = [](std::vector<reader::Row> page2) {
    std::map<int, std::vector<reader::Row>> pages = {
        {1, {RowAt(700, {{"正文", 72, 24}}), RowAt(30, {{"第", 280, 10}, {"1", 291, 5}, {"页", 297, 10}})}},
        {2, std::move(page2)},
        {3, {RowAt(30, {{"3", 290, 5}})}},
    };
    RastovelleLabelSource source{
        [] { return 3; },
        [pages](int p) -> Result<std::vector<reader::Row>> { return pages.at(p); },
    };
    return buildRastovellePageLabels(source);
  };
  PageLabelMap all{{1, "1"}, {2, "2"}, {3, "3"}};
  EXPECT_EQ(run({RowAt(700, {{"正文", 72, 24}}), RowAt(31, {{"2", 290, 5}})}), all);
  // Rows within 2 points join one group: "2/" and "20" on slightly different
  // rows read "2/20"; 3 points apart, "20" stands alone and breaks the run.
  EXPECT_EQ(run({RowAt(30, {{"2/", 280, 8}}), RowAt(32, {{"20", 289, 10}})}), all);
  EXPECT_EQ(run({RowAt(30, {{"2/", 280, 8}}), RowAt(33, {{"20", 289, 10}})}), std::nullopt);
  // The third-lowest group is still looked at, the fourth is not.
  EXPECT_EQ(run({RowAt(10, {{"甲", 0, 0}}), RowAt(20, {{"乙", 0, 0}}), RowAt(30, {{"2", 0, 0}})}), all);
  EXPECT_EQ(
      run({RowAt(10, {{"甲", 0, 0}}), RowAt(20, {{"乙", 0, 0}}), RowAt(25, {{"丙", 0, 0}}), RowAt(30, {{"2", 0, 0}})}),
      std::nullopt);
  // Leaders are stripped before the test.
  EXPECT_EQ(run({RowAt(30, {{"...", 200, 0}, {"2", 290, 5}})}), all);
  EXPECT_EQ(buildRastovellePageLabels(static_cast<const reader::TextDocument*>(nullptr)), std::nullopt);
}

class PageLabelsPdfTest : public ::testing::Test {
 protected:
  fs::path Write(const mk::Spec& spec) {
    fs::path p = dir_.Path() / "doc.pdf";
    EXPECT_TRUE(mk::Write(p, spec).has_value());
    return p;
  }
  fileio::TempDir dir_{"labels-test"};
};

// Footers through both real readers: "第 N 页" (Chinese text), "N/M", and a
// stray number above the band.
TEST_F(PageLabelsPdfTest, FootersThroughBothReaders) {
  mk::Spec spec;
  for (int i = 0; i < 3; ++i) {
    mk::Page p;
    p.texts.push_back({72, 760, 12, "Project tender document", mk::Font::kHelvetica});
    p.texts.push_back({72, 400, 12, "Body " + std::to_string(90 + i), mk::Font::kHelvetica});
    p.texts.push_back({280, 40, 10.5, "第 " + std::to_string(5 + i) + " 页", mk::Font::kUnicode});
    spec.pages.push_back(p);
  }
  fs::path path = Write(spec);
  PageLabelMap want{{1, "5"}, {2, "6"}, {3, "7"}};
  auto primary = reader::Document::Open(path);
  ASSERT_TRUE(primary.has_value()) << primary.error().Text();
  EXPECT_EQ(buildFolioscanPageLabels(primary->get()), want);
  auto secondary = reader::TextDocument::Open(path);
  ASSERT_TRUE(secondary.has_value()) << secondary.error().Text();
  EXPECT_EQ(buildRastovellePageLabels(secondary->get()), want);

  for (int i = 0; i < 3; ++i) {
    spec.pages[static_cast<size_t>(i)].texts[2] = {280, 40, 10, std::to_string(5 + i) + "/20", mk::Font::kHelvetica};
  }
  path = Write(spec);
  primary = reader::Document::Open(path);
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(buildFolioscanPageLabels(primary->get()), want);
  secondary = reader::TextDocument::Open(path);
  ASSERT_TRUE(secondary.has_value());
  EXPECT_EQ(buildRastovellePageLabels(secondary->get()), want);

  // Only two pages carry numbers: no run, no labels.
  spec.pages[2].texts.pop_back();
  path = Write(spec);
  primary = reader::Document::Open(path);
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(buildFolioscanPageLabels(primary->get()), std::nullopt);
}

TEST_F(PageLabelsPdfTest, DocumentLabelsComeFirst) {
  mk::Spec spec;
  spec.pageLabels = "<< /Nums [0 << /S /r >> 2 << /S /D /St 1 >>] >>";
  for (int i = 0; i < 4; ++i) {
    mk::Page p;
    p.texts.push_back({280, 40, 10, std::to_string(40 + i), mk::Font::kHelvetica});
    spec.pages.push_back(p);
  }
  auto doc = reader::Document::Open(Write(spec));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(buildFolioscanPageLabels(doc->get()), (PageLabelMap{{1, "i"}, {2, "ii"}, {3, "1"}, {4, "2"}}));
}

TEST(PageLabelsDocumentsTest, OfficeSuiteFooters) {
  struct Case {
    std::string file;
    PageLabelMap want;
  };
  std::vector<Case> cases = {
      {"pdf-zh-report.pdf", {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}}},
      {"pdf-zh-fraction.pdf", {{1, "1"}, {2, "2"}, {3, "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path path = fs::path(TEST_DOCUMENTS_DIR) / c.file;
    auto primary = reader::Document::Open(path);
    ASSERT_TRUE(primary.has_value()) << primary.error().Text();
    EXPECT_EQ(buildFolioscanPageLabels(primary->get()), c.want);
    auto secondary = reader::TextDocument::Open(path);
    ASSERT_TRUE(secondary.has_value());
    EXPECT_EQ(buildRastovellePageLabels(secondary->get()), c.want);
  }
}

}  // namespace
}  // namespace tendra::parse::pdf
