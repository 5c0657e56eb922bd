/*
 * Tests the similarity score and its bound, the helpers for range, zone, position and node
 * building, and finally the whole splice. The Splice fixture pairs a tree that has no TOC with
 * block lists that do, and the tests check the outcome mainly through the order of the top-level
 * ids, which shows insertions and removals alike.
 */
#include "backend/domain/parse/docx/toc_splice.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"

namespace tendra::parse::docx {
namespace {

ParseNodePtr Node(const std::string& id, const std::string& type, const std::string& text) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = id;
  n->NodeType = type;
  n->Text = text;
  return n;
}

// A style is always attached, so B("目录") can become a heading node; tests that need a block
// without a style build it by hand.
Block B(const std::string& text, bool tocEntry = false, int64_t page = 0) {
  Block b;
  b.Type = kBlockParagraph;
  b.Text = text;
  b.Page = page;
  b.Style = std::make_shared<BlockStyle>();
  b.Style->TOCEntry = tocEntry;
  return b;
}

std::vector<std::string> Ids(const ParseDocument& tree) {
  std::vector<std::string> out;
  for (const auto& n : tree.Nodes) out.push_back(n->ParseNodeID);
  return out;
}

TEST(OverlaySimilarity, Cases) {
  struct Case {
    const char* a;
    const char* b;
    double want;
  };
  // The wanted values follow from rune counts. "abcd" and "abce" share "ab" and "bc", giving 2 * 2
  // / (4 + 4 - 2).
  const Case cases[] = {
      {"第一章 投标函", " 第一章投标函\u3000", 1.0},  // white space of any kind plays no part
      {"", "abc", 0.0},
      {"   ", "   ", 0.0},
      {"第一章 投标函", "第一章 投标函（正本）", 0.85},  // containment, 6 of 10 runes
      {"投标函", "第一章 投标函附录一", 0.4},           // containment too short: 2 shared bigrams, 3 + 9 runes
      {"abcd", "abce", 2.0 * 2 / 6},
      {"a", "a", 1.0},
      {"a", "b", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(overlayTextSimilar(c.a, c.b), c.want, 1e-9) << c.a << " | " << c.b;
    // The searches prune by the bound, so it must never fall below the score.
    OverlayKey ka = prepareOverlayKey(c.a), kb = prepareOverlayKey(c.b);
    // The small allowance absorbs floating-point rounding where bound and score coincide.
    EXPECT_GE(overlayKeySimilarBound(ka, kb) + 1e-12, overlayKeySimilar(ka, kb)) << c.a << " | " << c.b;
  }
}

TEST(OverlaySimilarity, DiceCountsRepeatedBigramsOnce) {
  // x holds "aa" twice, y once: one hit, not two.
  EXPECT_NEAR(diceBigramRunes(U"aaa", U"aa"), 2.0 / 3, 1e-9);
  // "abab" yields "ab" twice and "ba" once; all three pair up, so repeated bigrams still reach
  // 1.0.
  EXPECT_NEAR(diceBigramRunes(U"abab", U"abab"), 1.0, 1e-9);
  EXPECT_EQ(diceBigramRunes(U"", U""), 1.0);
  // One rune has no bigram, so only equality could score here.
  EXPECT_EQ(diceBigramRunes(U"a", U"ab"), 0.0);
}

TEST(StripTOCPageSuffix, Cases) {
  // Covers a number after a blank and directly after the title, and texts that must survive:
  // digits alone, a single rune, and titles without a number.
  const std::pair<const char*, const char*> cases[] = {
      {"第一章 投标函 12", "第一章 投标函"}, {"  第二章3 ", "第二章"}, {"2024", "2024"},
      {"7", "7"},                           {"附录", "附录"},         {"a1", "a"},
      {"第一章 投标函", "第一章 投标函"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(stripTOCPageSuffix(in), want) << in;
}

TEST(ExtractXMLTOCPageRange, FirstRangeWithAnEntry) {
  std::vector<Block> headingOnly = {B("前言"), B("目录"), B("正文")};
  // The run consists of the heading alone and holds no entry, so no range is reported.
  EXPECT_EQ(extractXMLTOCPageRange(headingOnly), std::make_pair(int64_t(-1), int64_t(-1)));

  // The range covers blocks 1 to 3. The body text at index 4 ends it, so the entry after that text
  // is left out.
  std::vector<Block> blocks = {B("封面"), B("目 录"), B("第一章 1", true), B("第二章 2", true), B("正文"),
                               B("第三章 3", true)};
  EXPECT_EQ(extractXMLTOCPageRange(blocks), std::make_pair(int64_t(1), int64_t(4)));

  std::vector<Block> toEnd = {B("目录"), B("第一章 1", true)};
  // A TOC that reaches the last block ends at blocks.size(), one past the final index.
  EXPECT_EQ(extractXMLTOCPageRange(toEnd), std::make_pair(int64_t(0), int64_t(2)));
}

TEST(NextTOCZoneOrd, LargestZonePlusOne) {
  ParseDocument tree;
  EXPECT_EQ(nextTOCZoneOrd(&tree), 0);
  EXPECT_EQ(nextTOCZoneOrd(nullptr), 0);
  // Only "toc/0/e/0" has a readable zone. The others have a letter, an empty zone, or no second
  // slash, so the next zone is 1.
  tree.Nodes = {Node("toc/0/e/0", kNodeTOC, "a"), Node("p/1", kNodeParagraph, "b"), Node("toc/x/e/0", kNodeTOC, "c"),
                Node("toc//e/0", kNodeTOC, "d"), Node("toc/5", kNodeTOC, "e")};
  EXPECT_EQ(nextTOCZoneOrd(&tree), 1);
  // The child hangs under an ordinary paragraph, which shows that the walk descends into every
  // node and not just into TOC ones.
  tree.Nodes[1]->Children.push_back(Node("toc/3/e/1", kNodeTOC, "f"));
  EXPECT_EQ(nextTOCZoneOrd(&tree), 4);
}

TEST(BlockToTOCParseNode, EntryAndHeading) {
  Block entry = B("第一章 投标函 3", true, 2);
  entry.PageLabel = "ii";
  entry.Style->StyleName = "TOC1";
  entry.Style->TOCTargetAnchor = "_Toc1";
  entry.Style->TOCPageToken = "3";
  entry.Style->TOCDotLeader = true;
  entry.Style->BookmarkNames = {"bm"};
  ParseNodePtr n = blockToTOCParseNode(2, 5, entry);
  EXPECT_EQ(n->ParseNodeID, "toc/2/e/5");
  EXPECT_EQ(n->NodeType, kNodeTOC);
  EXPECT_TRUE(n->IsTOC);
  EXPECT_TRUE(n->Style.TOCEntry);
  EXPECT_EQ(n->Style.PStyle, "TOC1");
  EXPECT_EQ(n->Style.TOCTargetAnchor, "_Toc1");
  EXPECT_EQ(n->Style.TOCPageToken, "3");
  EXPECT_TRUE(n->Style.TOCDotLeader);
  EXPECT_EQ(n->Style.BookmarkNames, std::vector<std::string>{"bm"});
  // Numbering and outline levels are not copied from the block, so they keep the default -1.
  EXPECT_EQ(n->Style.NumILvl, -1);
  EXPECT_EQ(n->Style.OutlineLvl, -1);
  EXPECT_EQ(n->PageHint, 2);
  EXPECT_EQ(n->PageLabel, "ii");
  EXPECT_EQ(n->OriginRunes, utf8::ToRunes("第一章 投标函 3"));

  ParseNodePtr h = blockToTOCParseNode(0, 0, B("目录"));
  EXPECT_EQ(h->NodeType, kNodeHeading);
  EXPECT_EQ(h->HeadingLevel, 1);
  EXPECT_FALSE(h->IsTOC);
  EXPECT_FALSE(h->Style.TOCEntry);

  Block bare;
  bare.Text = "目录";
  EXPECT_EQ(blockToTOCParseNode(0, 0, bare)->NodeType, kNodeTOC);  // a heading needs a style
}

class Splice : public ::testing::Test {
 protected:
  // A tree whose TOC page was lost: cover, chapter 1 heading, body, chapter 2.
  void SetUp() override {
    // Position 1 is where the splice should land: the first entry's title equals the text of p/1,
    // while the cover shares only one bigram with it and scores about 0.17.
    tree_.Nodes = {Node("p/0", kNodeParagraph, "某某项目投标文件"), Node("p/1", kNodeHeading, "第一章 投标函"),
                   Node("p/2", kNodeParagraph, "投标函正文第一段，投标人应当按照招标文件的要求编制投标文件。"),
                   Node("p/3", kNodeHeading, "第二章 技术方案")};
    tree_.Nodes[1]->HeadingLevel = 1;
    tree_.Nodes[3]->HeadingLevel = 1;
    tree_.RebuildNodeMap();
  }
  // Gives a cover, a catalog heading, the requested entries and two body blocks. entries must not
  // exceed 3, the number of titles. The TOC run starts at index 1 and ends at 2 + entries.
  std::vector<Block> Walker(int entries) {
    std::vector<Block> blocks = {B("某某项目投标文件", false, 1), B("目录", false, 2)};
    const char* titles[] = {"第一章 投标函 3", "第二章 技术方案 5", "第三章 商务 7"};
    for (int i = 0; i < entries; ++i) blocks.push_back(B(titles[i], true, 2));
    blocks.push_back(B("第一章 投标函", false, 3));
    blocks.push_back(B("投标函正文第一段，投标人应当按照招标文件的要求编制投标文件。", false, 3));
    return blocks;
  }
  ParseDocument tree_;
};

TEST_F(Splice, TwoNodesAreNotEnough) {
  // One entry and the catalog heading make 2 nodes, one short of the minimum.
  EXPECT_EQ(insertMissingTOCPagesFromXML(&tree_, Walker(1)), 0);
  EXPECT_EQ(Ids(tree_), (std::vector<std::string>{"p/0", "p/1", "p/2", "p/3"}));
}

TEST_F(Splice, InsertsBeforeTheFirstTitleLikeNode) {
  // The heading and two entries are inserted; the count includes the heading.
  EXPECT_EQ(insertMissingTOCPagesFromXML(&tree_, Walker(2)), 3);
  EXPECT_EQ(Ids(tree_), (std::vector<std::string>{"p/0", "toc/0/e/0", "toc/0/e/1", "toc/0/e/2", "p/1", "p/2", "p/3"}));
  EXPECT_EQ(tree_.Nodes[1]->NodeType, kNodeHeading);
  EXPECT_EQ(tree_.Nodes[2]->PageHint, 2);
  // Finding a spliced id proves that the map was rebuilt after the insertion.
  EXPECT_TRUE(tree_.NodeMap.contains("toc/0/e/2"));
}

TEST_F(Splice, SecondSpliceUsesTheNextZone) {
  // The tree holds a TOC node but no catalog heading, so it does not count as showing a TOC page
  // and the splice goes ahead. Zone 0 is taken, hence zone 1.
  tree_.Nodes.push_back(Node("toc/0/e/9", kNodeTOC, "附录 9"));
  EXPECT_EQ(insertMissingTOCPagesFromXML(&tree_, Walker(3)), 4);
  EXPECT_EQ(tree_.Nodes[1]->ParseNodeID, "toc/1/e/0");
}

TEST_F(Splice, TreeThatShowsATOCPageIsLeftAlone) {
  auto toc = [](const std::string& id, const std::string& text) {
    auto n = Node(id, kNodeTOC, text);
    n->IsTOC = true;
    return n;
  };
  // The heading is a plain paragraph, which is enough because only its text is tested. Three
  // flagged entries exceed the limit of 2.
  tree_.Nodes.insert(tree_.Nodes.begin() + 1,
                     {Node("p/9", kNodeParagraph, "目录"), toc("p/10", "甲 1"), toc("p/11", "乙 2"), toc("p/12", "丙 3")});
  size_t before = tree_.Nodes.size();
  EXPECT_TRUE(treeAlreadyHasTOCPage(&tree_));
  EXPECT_EQ(insertMissingTOCPagesFromXML(&tree_, Walker(3)), 0);
  EXPECT_EQ(tree_.Nodes.size(), before);
}

TEST_F(Splice, RemovesResidualsOnlyWhenTheyLookLikeTOCLines) {
  // The cell's text matches a TOC entry and ends in a page number, yet it must survive, because
  // the removal looks only at top-level nodes.
  auto cellPara = Node("t/0/r/0/c/0/p/0", kNodeParagraph, "第三章 商务 7");
  auto table = Node("t/0", kNodeTable, "");
  table->Table = std::make_shared<TableData>();
  table->Table->Rows = {{TableCell{.Children = {cellPara}}}};
  auto dotted = Node("p/8", kNodeParagraph, "第三章 商务");
  // Has the same title as p/7 apart from spacing; the dot leader is what makes this one a
  // leftover.
  dotted->Style.TOCDotLeader = true;
  tree_.Nodes.insert(tree_.Nodes.begin() + 1,
                     {Node("p/5", kNodeParagraph, "第一章 投标函 3"),  // title + page number: residual
                      Node("p/6", kNodeParagraph, "第二章 技术方案"),  // plain, but a heading has that text
                      Node("p/7", kNodeParagraph, "第三章商务"),       // plain, no heading: stays
                      dotted, table});
  EXPECT_EQ(insertMissingTOCPagesFromXML(&tree_, Walker(3)), 4);
  std::vector<std::string> ids = Ids(tree_);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p/5"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p/6"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p/7"), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p/8"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "t/0"), 1);
  // Checked through the shared table pointer, which still refers to the node in the tree.
  EXPECT_EQ(table->Table->Rows[0][0].Children.size(), 1u);
}

TEST(FindTOCInsertIndex, BodyBlockRuleAndFallback) {
  ParseDocument tree;
  tree.Nodes = {Node("p/0", kNodeParagraph, "封面"),
                Node("p/1", kNodeParagraph, "一段超过四十八个字的正文内容，一段超过四十八个字的正文内容，一段超过四十八个字的正文内容，一段超过四十八个字的正文内容。"),
                Node("p/2", kNodeParagraph, "致招标人")};
  // No node resembles the title "甲": the first body block after the TOC decides.
  std::vector<Block> blocks = {B("目录"), B("甲 1", true), B("乙 2", true), B(""), B("致 招标人")};
  // The blank block at index 3 is skipped, and "致 招标人" equals the text of p/2 once white space is
  // removed.
  EXPECT_EQ(findTOCInsertIndex(&tree, blocks, 3), 2);
  // A body block that no node carries: the first long text.
  blocks[4].Text = "不在树中";
  // The cover is too short for the fallback, so p/1 with its 60 runes is chosen.
  EXPECT_EQ(findTOCInsertIndex(&tree, blocks, 3), 1);
  // No body block after the TOC: the top.
  EXPECT_EQ(findTOCInsertIndex(&tree, {B("目录"), B("甲 1", true), B("正文 2", true)}, 2), 0);
  // Index 5 is one past the last block and therefore out of range.
  EXPECT_EQ(findTOCInsertIndex(&tree, blocks, 5), -1);
  EXPECT_EQ(findTOCInsertIndex(nullptr, blocks, 3), -1);
}

}  // namespace
}  // namespace tendra::parse::docx
