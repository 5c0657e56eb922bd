/*
 * Checks the line tests on single strings first, then both marking passes on short documents. The
 * expected marks are written as one character per block or node, T for marked and a dot for
 * unmarked, so a failure shows at which position the scan went wrong.
 */
#include "backend/domain/parse/docx/toc_infer.h"

#include <gtest/gtest.h>

namespace tendra::parse::docx {
namespace {

// Pairs accepted strings with near misses: "protocol" holds "toc" in the middle, "目录" as a style
// name lacks the required digit or "项", and "contents" differs from the accepted spellings only in
// case.
TEST(TocLineTests, StylesHeadingsAndLines) {
  for (const char* s : {"TOC 1", "toc1", "TOCHeading", " my toc style", "目录 1", "目录项"}) {
    EXPECT_TRUE(isWordTOCStyle(s)) << s;
  }
  for (const char* s : {"", "Heading1", "目录", "Normal", "protocol"}) EXPECT_FALSE(isWordTOCStyle(s)) << s;

  for (const char* s : {"目录", "目 录", " 目次 ", "CONTENTS", "Contents"}) EXPECT_TRUE(isCatalogHeadingText(s)) << s;
  for (const char* s : {"目\u3000录", "contents", "目录页"}) EXPECT_FALSE(isCatalogHeadingText(s)) << s;

  struct Case {
    const char* line;
    bool toc;
  };
  const Case cases[] = {
      {"第一章 总则 1", true},
      {"第一章 总则....................3", true},
      {"技术方案……12", true},
      {"ABC12", true},                  // three Latin letters and two digits
      {"第一章投标须知12345", false},   // five trailing digits
      {"2024年3月5日 12", false},       // a date with a trailing number
      {"a12", false},                    // one rune before the digits: k = 0
      {"— 12", false},                  // no letter before the digits
      {"123", false},
      {"PAGEREF _Toc123 \\h", true},    // field residue
      {"普通正文没有页码", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLikelyTOCLine(c.line), c.toc) << c.line;

  EXPECT_TRUE(looksLikeDateOrIDLine("2024-03-05"));
  EXPECT_TRUE(looksLikeDateOrIDLine(" - / "));
  EXPECT_TRUE(looksLikeDateOrIDLine("ID 12345678"));  // 8 of 10 runes are digits
  EXPECT_FALSE(looksLikeDateOrIDLine("第一章 12"));
}

// An empty style string leaves Style null, which makes the pass create it when it marks the block.
// The word "anchor" sets a link target instead of a style name.
std::vector<Block> Blocks(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<Block> out;
  for (const auto& [text, style] : lines) {
    Block b;
    b.Text = text;
    if (!style.empty()) {
      b.Style = std::make_shared<BlockStyle>();
      if (style == "anchor") {
        b.Style->TOCTargetAnchor = "_Toc1";
      } else {
        b.Style->StyleName = style;
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::string Marks(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) out += (b.Style && b.Style->TOCEntry) ? 'T' : '.';
  return out;
}

TEST(MarkInferredTOC, ModeAndGapOverBlocks) {
  // 363 ASCII characters are 363 runes, well above the 120 that end the mode in a single step.
  const std::string longLine(121 * 3, 'x');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> lines;
    const char* want;
  };
  const Case cases[] = {
      {"three plain lines pass, the fourth ends the mode",
       {{"目录", ""}, {"第一章 总则 1", ""}, {"说明", ""}, {"说明", ""}, {"说明", ""}, {"第二章 范围 5", ""},
        {"说明", ""}, {"第三章 条款 9", ""}},
       ".T...T.T"},
      {"four plain lines end it",
       {{"目录", ""}, {"说明", ""}, {"说明", ""}, {"说明", ""}, {"说明", ""}, {"第二章 范围 5", ""}},
       "......"},
      {"a long line ends it", {{"目录", ""}, {longLine, ""}, {"第二章 范围 5", ""}}, "..."},
      {"TOC style switches the mode on", {{"第一章 总则 1", "TOC1"}, {"第二章 范围 5", ""}}, "TT"},
      {"an anchor marks by itself", {{"第一章", "anchor"}, {"第二章 范围 5", ""}}, "TT"},
      {"no mode, no inference", {{"第一章 总则 1", ""}, {"第二章 范围 5", ""}}, ".."},
      {"catalog heading never marked", {{"目录", "TOC Heading"}, {"Contents", ""}}, ".."},
  };
  // Blocks are built afresh for each case because the pass changes them in place.
  for (const Case& c : cases) {
    auto blocks = Blocks(c.lines);
    markInferredTOC(blocks);
    EXPECT_EQ(Marks(blocks), c.want) << c.what;
  }
}

// Nodes start as level 2 headings, so the test can see that marking changes both the type and the
// level.
ParseNodePtr Node(const std::string& id, const std::string& text, const std::string& pstyle = "") {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = id;
  n->NodeType = kNodeHeading;
  n->HeadingLevel = 2;
  n->Text = text;
  n->Style.PStyle = pstyle;
  return n;
}

// "目录" opens the mode, the next two lines are marked by their shape, the plain sentence only
// raises the gap to 1, and the last node is marked by its "toc 2" style although its text has no
// page number.
TEST(MarkInferredTOC, MarksTreeNodes) {
  ParseDocument tree;
  tree.Nodes = {Node("p/0", "目录"), Node("p/1", "第一章 总则 1"), Node("p/2", "第二章 范围 5"),
                Node("p/3", "正文第一段，没有页码"), Node("p/4", "附录", "toc 2")};
  markInferredTOCOnTree(&tree);
  std::string marks;
  for (const auto& n : tree.Nodes) marks += n->IsTOC ? 'T' : '.';
  EXPECT_EQ(marks, ".TT.T");
  EXPECT_EQ(tree.Nodes[1]->NodeType, kNodeTOC);
  EXPECT_TRUE(tree.Nodes[1]->Style.TOCEntry);
  EXPECT_EQ(tree.Nodes[1]->HeadingLevel, 0);
  // An unmarked node keeps its original level.
  EXPECT_EQ(tree.Nodes[3]->HeadingLevel, 2);
  // The default argument is kStale, so the pass itself must have filled the map; nothing in the
  // test builds it.
  EXPECT_FALSE(tree.NodeMap.empty());
  markInferredTOCOnTree(nullptr);
}

}  // namespace
}  // namespace tendra::parse::docx
