/*
 * Checks the line helpers, the repetition threshold at its steps, and the filter's output for one
 * mixed block list under three option sets. Output is compared as a list of texts, so a dropped,
 * reordered or changed text shows up.
 */
#include "backend/domain/normalize/block_filter.h"

#include <gtest/gtest.h>

namespace tendra::normalize {
namespace {

// Page defaults to 0, which repeatedEdgeLines leaves out of its page count.
parse::Block B(std::string text, int64_t page = 0, std::string type = "paragraph") {
  parse::Block b;
  b.Text = std::move(text);
  b.Page = page;
  b.Type = std::move(type);
  return b;
}

std::vector<std::string> Texts(const std::vector<parse::Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.Text);
  return out;
}

TEST(BlockFilter, LineHelpers) {
  EXPECT_EQ(firstLine("  a \n b \n c "), "a");
  EXPECT_EQ(lastLine("  a \n b \n c "), "c");
  EXPECT_EQ(dropFirstLine(" a \n b \n c "), "b \n c");
  EXPECT_EQ(dropLastLine(" a \n b \n c "), "a \n b");
  EXPECT_EQ(firstLine("   "), "");
  EXPECT_EQ(dropFirstLine("one"), "");
  EXPECT_EQ(dropLastLine("one"), "");
}

TEST(BlockFilter, ThresholdFollowsPageCount) {
  struct Case {
    int pages;
    int headerBlocks;  // blocks starting with the header line
    bool isHeader;
  };
  // 11 / 3 gives a threshold of 3 and 12 / 3 gives 4, so three header blocks pass in one row and
  // fail in the other. Header blocks occupy pages of their own, so the rows with 0 pages really
  // have 2 and 1.
  const std::vector<Case> cases = {
      {0, 2, true}, {0, 1, false}, {5, 2, true}, {11, 2, false}, {11, 3, true}, {12, 3, false}, {12, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.headerBlocks << " blocks");
    std::vector<parse::Block> blocks;
    // The numbered bodies keep "HEAD" the one repeated line.
    for (int i = 0; i < c.headerBlocks; ++i) blocks.push_back(B("HEAD\nbody " + std::to_string(i), i + 1));
    for (int p = c.headerBlocks + 1; p <= c.pages; ++p) blocks.push_back(B("other " + std::to_string(p), p));
    const EdgeLines edges = repeatedEdgeLines(blocks);
    EXPECT_EQ(edges.headers.contains("HEAD"), c.isHeader);
  }
}

TEST(BlockFilter, HeaderFooterAndPlaceholders) {
  parse::Block figure = B("页眉", 1, "figure");
  parse::Block table = B("页眉", 2, "table");
  parse::Block styledTable = B("", 3, "paragraph");
  styledTable.Style = std::make_shared<parse::BlockStyle>();
  styledTable.Style->IsTable = true;
  parse::Block styledFigure = B("  ", 3, "paragraph");
  styledFigure.Style = std::make_shared<parse::BlockStyle>();
  styledFigure.Style->FigureOrdinal = 2;
  // Three distinct pages give a threshold of 2. "页眉" opens five blocks and "页脚" fills two, so both
  // qualify. The empty block typed "Table" is missing from each result because the type match is
  // case-sensitive.
  const std::vector<parse::Block> blocks = {
      B("页眉", 1), B("页眉", 2), B("正文  第一\n段", 1), figure, table, B("页脚", 1), B("页脚", 2),
      B("   ", 2), styledTable, styledFigure, B("", 1, "Table"), B("页眉\n正文", 3),
  };

  Options none;
  EXPECT_EQ(Texts(FilterBlocks(blocks, none)),
            (std::vector<std::string>{"页眉", "页眉", "正文 第一 段", "页眉", "页眉", "页脚", "页脚", " ", "[图]",
                                      "页眉 正文"}));

  Options opts;
  opts.IgnoreHeaders = true;
  opts.IgnoreFooters = true;
  // Whole-text header/footer blocks go (figure and table keep placeholders); a
  // block of several lines is never shortened.
  EXPECT_EQ(Texts(FilterBlocks(blocks, opts)),
            (std::vector<std::string>{"正文 第一 段", "[图]", " ", " ", "[图]", "页眉 正文"}));

  Options tables;
  // Tables go whether marked by type or by style, and even when they have text.
  tables.IgnoreTables = true;
  const auto noTables = FilterBlocks(blocks, tables);
  EXPECT_EQ(Texts(noTables), (std::vector<std::string>{"页眉", "页眉", "正文 第一 段", "页眉", "页脚", "页脚", "[图]",
                                                       "页眉 正文"}));
  // Only Text changes on the copies.
  EXPECT_EQ(noTables[3].Type, "figure");
  EXPECT_EQ(noTables[3].Page, 1);
  EXPECT_TRUE(FilterBlocks({}, opts).empty());
}

}  // namespace
}  // namespace tendra::normalize
