#include "backend/domain/normalize/display_roles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/domain/normalize/compare_segments.h"

namespace tendra::normalize {
namespace {

// One paragraph of a table-driven document: text, Word heading mark, TOC hint
// and block type as the tree walk would leave them.
struct Row {
  std::string text;
  int level = 0;  // Word heading level, 0 = no mark
  bool tocHint = false;
  std::string blockType = "paragraph";
};

std::vector<Paragraph> Doc(const std::vector<Row>& rows) {
  std::vector<Paragraph> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = rows[i].text;
    p.IsHeading = rows[i].level > 0;
    p.HeadingLevel = rows[i].level;
    p.TocHint = rows[i].tocHint;
    p.BlockType = rows[i].blockType;
    out.push_back(std::move(p));
  }
  return out;
}

// What a paragraph should look like after the display roles.
struct Want {
  bool toc;
  int level;  // 0 = no heading
};

void ExpectRoles(const std::vector<Paragraph>& ps, const std::vector<Want>& want) {
  ASSERT_EQ(ps.size(), want.size());
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(ps[i].TocHint, want[i].toc) << i << " " << ps[i].Text;
    EXPECT_EQ(ps[i].HeadingLevel, want[i].level) << i << " " << ps[i].Text;
    EXPECT_EQ(ps[i].IsHeading, want[i].level > 0) << i << " " << ps[i].Text;
  }
}

TEST(DisplayRoles, ExplicitCatalog) {
  std::vector<Paragraph> ps = Doc({
      {"投标文件", 1},  // cover: a Word mark in front matter without heading text
      {"某某建设有限公司"},
      {"目 录"},
      {"第一章 投标函....1"},
      {"第二章 法定代表人身份证明....3", 2},
      {"第三章 技术方案....5"},
      {"第一章 投标函"},  // the body repeats the first entry: the catalog ends
      {"本公司承诺按招标文件的要求完成全部工作。"},
  });
  EXPECT_EQ(extendCatalogEnd(ps, 2), 6);
  ApplyStrictDisplayRoles(ps);
  ExpectRoles(ps, {{false, 0}, {false, 0}, {true, 1}, {true, 0}, {true, 0}, {true, 0}, {false, 1}, {false, 0}});
}

TEST(DisplayRoles, ImplicitCatalogNeedsFourLines) {
  std::vector<Row> rows = {
      {"投标文件"},
      {"第一部分 投标函 1"},
      {"第二部分 商务文件 5"},
      {"第三部分 技术文件 9"},
      {"第四部分 资格文件 12"},
      {"第一部分 投标函"},
      {"本公司承诺按招标文件的要求完成全部工作。"},
  };
  std::vector<Paragraph> ps = Doc(rows);
  EXPECT_EQ(findImplicitCatalogStart(ps), 1);
  ApplyStrictDisplayRoles(ps);
  ExpectRoles(ps, {{false, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 0}, {false, 1}, {false, 0}});

  // A seed and only two more catalog lines before ordinary text: no catalog.
  std::vector<Paragraph> short3 = Doc({rows[0], rows[1], rows[2], rows[3], {"项目实施方案说明"}, rows[6]});
  EXPECT_EQ(findImplicitCatalogStart(short3), -1);
}

TEST(DisplayRoles, FrontMatterAndKeepRules) {
  std::vector<Paragraph> ps = Doc({
      {"某某公司投标文件", 1},            // front matter: mark dropped
      {"1.2.3 总述", 3},                  // front matter: comes back at level 2
      {"第一章 总则"},                    // ends the front matter; a heading by its text
      {"本章说明如下内容。", 2},          // styled, but reads as a clause
      {"补充事项", 4},                    // styled level 4, text not a heading
      {"补充事项", 2},                    // styled level 2 is kept
      {"附件清单", 0, true},              // a TOC hint outside any catalog is dropped
      {"附件一", 0, false, "TOC"},        // a structural TOC block keeps its hint
      {"项目负责人", 1, false, "table"},  // table text is never a heading
  });
  ApplyStrictDisplayRoles(ps);
  ExpectRoles(ps, {{false, 0},
                   {false, 2},
                   {false, 1},
                   {false, 0},
                   {false, 0},
                   {false, 2},
                   {false, 0},
                   {true, 0},
                   {false, 0}});
}

TEST(DisplayRoles, FragmentSkips) {
  std::vector<Paragraph> ps = Doc({
      {"3 1.1 总则"},  // a PDF catalog line before the first heading: excluded
      {"第一章 总则", 1},
      {"3 1.1 总则"},  // the same after the first heading: only skipped
      {"(3)"},
      {"12"},
      {"１２"},
      {"A1"},
      {"第3页"},
      {"12", 0, false, "table"},
  });
  MarkFragmentSkips(ps);
  EXPECT_TRUE(ps[0].Excluded);
  EXPECT_EQ(ps[0].ExcludedReason, "fragment_toc");
  for (size_t i = 2; i < ps.size(); ++i) EXPECT_FALSE(ps[i].Excluded) << i;

  struct Case {
    size_t index;
    std::string reason;  // "" = none
  };
  for (const Case& c : std::vector<Case>{{2, "fragment_toc"},
                                         {3, "fragment_short"},
                                         {4, "fragment_short"},
                                         {5, "fragment_short"},
                                         {6, ""},
                                         {7, ""},
                                         {8, ""},
                                         {0, ""}}) {  // already excluded
    std::optional<std::string> r = FragmentSkipReason(ps[c.index]);
    EXPECT_EQ(r.value_or(""), c.reason) << c.index;
  }
  EXPECT_TRUE(SkipCompareParagraph(ps[2]));
  EXPECT_TRUE(SkipCompareParagraph(ps[4]));
  EXPECT_FALSE(SkipCompareParagraph(ps[8]));
}

TEST(DisplayRoles, ShortFragmentShapes) {
  struct Case {
    std::string text;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"(3)", true},
                                         {"12", true},
                                         {" 1.2 ", true},
                                         {"12345", false},  // 5 runes
                                         {"--", false},     // no digit
                                         {"3a", false},
                                         {"三", false},
                                         {"", false}}) {
    EXPECT_EQ(IsFragmentShortNoHan(c.text), c.want) << c.text;
  }
  EXPECT_FALSE(LooksLikeFragmentTOCResidual("本公司承诺按期完成。"));
  EXPECT_FALSE(LooksLikeFragmentTOCResidual("12"));
}

TEST(DisplayRoles, CapabilityPolicy) {
  auto make = [] {
    std::vector<Paragraph> ps = Doc({
        {"第二章 概述", 1},
        {"2.1 概述", 2},
        {"投标函", 1},
        {"单元格", 0, false, "Table"},
    });
    ps[0].TableGrid = std::make_shared<TableGridSnapshot>();
    ps[0].TocBlock = std::make_shared<TocBlockSnapshot>();
    return ps;
  };
  std::vector<Paragraph> textOnly = make();
  ApplyCapabilityDisplayPolicy(textOnly, "text_only");
  EXPECT_EQ(textOnly[0].HeadingLevel, 1);
  EXPECT_FALSE(textOnly[1].IsHeading);
  EXPECT_EQ(textOnly[1].HeadingLevel, 0);
  EXPECT_EQ(textOnly[2].HeadingLevel, 1);  // qualification titles stay
  EXPECT_EQ(textOnly[3].BlockType, "paragraph");
  EXPECT_EQ(textOnly[0].TableGrid, nullptr);
  EXPECT_EQ(textOnly[0].TocBlock, nullptr);

  std::vector<Paragraph> outline = make();
  ApplyCapabilityDisplayPolicy(outline, "outline_toc");
  EXPECT_EQ(outline[0].TableGrid, nullptr);
  EXPECT_NE(outline[0].TocBlock, nullptr);
  EXPECT_EQ(outline[1].HeadingLevel, 2);
  EXPECT_EQ(outline[3].BlockType, "paragraph");

  for (const std::string cap : {"full", ""}) {
    std::vector<Paragraph> same = make();
    ApplyCapabilityDisplayPolicy(same, cap);
    EXPECT_NE(same[0].TableGrid, nullptr) << cap;
    EXPECT_EQ(same[1].HeadingLevel, 2) << cap;
    EXPECT_EQ(same[3].BlockType, "Table") << cap;
  }
}

}  // namespace
}  // namespace tendra::normalize
