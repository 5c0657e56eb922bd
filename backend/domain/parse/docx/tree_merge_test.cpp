/*
 * Checks the merge bottom-up on small hand-built trees and block lists: first the block search,
 * then the copying of evidence, the two TOC passes, and finally whole merges. Helpers build nodes
 * and blocks with default styles, and a test changes just the fields it is about. Nodes are shared
 * pointers, so a test can keep one and read it after the tree was changed in place. The outcome
 * tests at the end run the real extraction on small docx files.
 */
#include "backend/domain/parse/docx/tree_merge.h"

#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"

namespace tendra::parse::docx {
namespace {

ParseNodePtr Node(const std::string& id, const std::string& text, const std::string& type = kNodeParagraph) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = id;
  n->NodeType = type;
  n->Text = text;
  return n;
}

// Style is always allocated, so a test can write through it at once. Copies of a block share that
// style object. Page 0 means no known page, which switches the page search off.
Block B(const std::string& pathKey, const std::string& text, int64_t page = 0) {
  Block b;
  b.PathKey = pathKey;
  b.Type = kBlockParagraph;
  b.Text = text;
  b.Page = page;
  b.Style = std::make_shared<BlockStyle>();
  return b;
}

// The path key is empty, so such a block is found by anchor or text unless a test sets a key.
Block TOCBlock(const std::string& text, const std::string& anchor, const std::string& pageToken = "") {
  Block b = B("", text);
  b.Style->TOCEntry = true;
  b.Style->TOCTargetAnchor = anchor;
  b.Style->TOCPageToken = pageToken;
  return b;
}

// The map is built here, so a caller may truthfully pass the tree on as having a current map.
ParseDocument Tree(std::vector<ParseNodePtr> nodes) {
  ParseDocument t;
  t.Nodes = std::move(nodes);
  t.RebuildNodeMap();
  return t;
}

TEST(FindXMLMatch, PathKeyWinsEvenBehindTheCursor) {
  std::vector<Block> blocks = {B("p/0", "甲方承诺书正文"), B("p/1", "乙方说明"), B("p/2", "丙方说明")};
  std::vector<bool> used(3, false);
  // The search starts at 2 and finds nothing with this key up to the end, then starts again from
  // the top and takes block 0.
  EXPECT_EQ(findXMLMatch(blocks, used, 2, B("p/0", "甲方承诺书正文内容")), 0);
  // Same key but too different a text: the text search takes over (and finds nothing).
  EXPECT_EQ(findXMLMatch(blocks, used, 2, B("p/0", "完全不同的文字")), -1);
  // A used block is closed to the path key round and to the text search alike.
  used[0] = true;
  EXPECT_EQ(findXMLMatch(blocks, used, 0, B("p/0", "甲方承诺书正文内容")), -1);
}

TEST(FindXMLMatchByText, NeedsMoreThanContainment) {
  std::vector<Block> blocks = {B("", "第一章 投标函（正本）"), B("", "本公司承诺遵守招标文件的全部条款"),
                               B("", "本公司承诺遵守招标文件的全部条款")};
  std::vector<bool> used(3, false);
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, B("", "第一章 投标函")), -1);  // 0.85 is not above 0.85
  // The space in the query does not stop the match. Blocks 1 and 2 hold the same text.
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, B("", "本公司 承诺遵守招标文件的全部条款")), 1);  // ties keep the earlier
  Block toc = TOCBlock("本公司承诺遵守招标文件的全部条款", "");
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, toc), -1);  // a TOC entry is never matched by text
  // With block 1 now a TOC entry, the same query has to fall through to block 2.
  blocks[1] = TOCBlock(blocks[1].Text, "_Toc1");
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, B("", "本公司承诺遵守招标文件的全部条款")), 2);
}

TEST(FindXMLMatchByText, PageThenWindowAfterThenBefore) {
  std::vector<Block> blocks;
  // The fillers differ from the target text, so blocks 10 and 150 are the only possible hits.
  for (int i = 0; i < 200; ++i) blocks.push_back(B("", "填充段落第" + std::to_string(i) + "号", 1));
  blocks[10] = B("", "目标段落的文字内容", 1);
  blocks[150] = B("", "目标段落的文字内容", 9);
  std::vector<bool> used(blocks.size(), false);
  Block m = B("", "目标段落的文字内容", 9);
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, m), 150);  // same page, outside the window
  // Without a page the windows decide. From 0 the forward window covers blocks 0 to 63 and holds
  // block 10.
  m.Page = 0;
  EXPECT_EQ(findXMLMatchByText(blocks, used, 0, m), 10);
  // The forward window covers 100 to 163, so block 150 is found before the search looks back.
  EXPECT_EQ(findXMLMatchByText(blocks, used, 100, m), 150);
  // Forward covers 70 to 133 and finds nothing; backward covers 6 to 69 and holds block 10.
  EXPECT_EQ(findXMLMatchByText(blocks, used, 70, m), 10);   // 64 before the cursor
  // Forward covers 75 to 138 and backward 11 to 74, so block 10 is missed by one.
  EXPECT_EQ(findXMLMatchByText(blocks, used, 75, m), -1);   // neither window reaches either
}

TEST(OverlayParseNodeFromXML, CopiesEvidence) {
  auto n = Node("p/3", "一、总则");
  // Set beforehand to show that a font the node already has survives the different one in the
  // block.
  n->Style.FontFamily = "宋体";
  Block b = B("p/3", "一、总则", 4);
  b.PageLabel = "iv";
  b.Style->HeadingLevel = 2;
  b.Style->OutlineLevel = 1;
  b.Style->FontFamily = "黑体";
  b.Style->StyleName = "Heading2";
  b.Style->Bold = true;
  b.Style->BookmarkNames = {"_Toc9"};
  overlayParseNodeFromXML(n.get(), b);
  EXPECT_EQ(n->PageHint, 4);
  EXPECT_EQ(n->PageLabel, "iv");
  EXPECT_EQ(n->NodeType, kNodeHeading);
  EXPECT_EQ(n->HeadingLevel, 2);
  EXPECT_EQ(n->Style.OutlineLvl, 1);
  EXPECT_EQ(n->Style.FontFamily, "宋体");  // kept: only empty values are filled
  EXPECT_EQ(n->Style.PStyle, "Heading2");
  EXPECT_TRUE(n->Style.Bold);
  EXPECT_EQ(n->Style.BookmarkNames, std::vector<std::string>{"_Toc9"});
  // A null node must be ignored; the test passes if this call returns.
  overlayParseNodeFromXML(nullptr, b);
}

TEST(OverlayParseNodeFromXML, ListLevelComesOnlyFromNumberedBlocks) {
  auto plain = Node("p/0", "普通段落");
  overlayParseNodeFromXML(plain.get(), B("p/0", "普通段落"));  // ListLevel 0 without numbering
  EXPECT_EQ(plain->Style.NumILvl, -1);
  EXPECT_EQ(plain->NodeType, kNodeParagraph);

  auto item = Node("p/1", "（一）报价");
  Block list = B("p/1", "（一）报价");
  // The block type is what lets the list level through; the plain block above differs in that.
  list.Type = kBlockList;
  list.Style->ListLevel = 2;
  overlayParseNodeFromXML(item.get(), list);
  EXPECT_EQ(item->Style.NumILvl, 2);
  EXPECT_EQ(item->NodeType, kNodeList);
}

TEST(OverlayParseNodeFromXML, TOCEntryMakesATOCNode) {
  auto n = Node("p/2", "第一章 投标函 3", kNodeHeading);
  // Starts as a level 1 heading, so the test shows that the TOC entry takes back both the type and
  // the level.
  n->HeadingLevel = 1;
  overlayParseNodeFromXML(n.get(), TOCBlock("第一章 投标函 3", "_Toc1", "3"));
  EXPECT_TRUE(n->IsTOC);
  EXPECT_EQ(n->NodeType, kNodeTOC);
  EXPECT_EQ(n->HeadingLevel, 0);
  EXPECT_EQ(n->Style.TOCTargetAnchor, "_Toc1");
  EXPECT_EQ(n->Style.TOCPageToken, "3");
}

TEST(TreeLooksTOCLike, Evidence) {
  EXPECT_FALSE(treeLooksTOCLike(nullptr));
  // The same title with and without a trailing page number separates a body heading from a TOC
  // line.
  EXPECT_FALSE(treeLooksTOCLike(Node("p/0", "第一章 投标函").get()));
  EXPECT_TRUE(treeLooksTOCLike(Node("p/0", "第一章 投标函 3").get()));
  // A number alone has no title in front of it, so it is not a TOC line.
  EXPECT_FALSE(treeLooksTOCLike(Node("p/0", "2024").get()));
  auto styled = Node("p/0", "第一章");
  styled->Style.PStyle = "TOC1";
  EXPECT_TRUE(treeLooksTOCLike(styled.get()));
  // The id prefix is enough, whatever the text says.
  EXPECT_TRUE(treeLooksTOCLike(Node("toc/0/e/1", "第一章").get()));
}

TEST(OverlayTOC, ByAnchorIgnoresText) {
  auto toc = Node("p/1", "Chapter one", kNodeTOC);
  toc->IsTOC = true;
  // The padding shows that anchors are compared trimmed. The two texts have nothing in common, so
  // the anchor alone must make the match.
  toc->Style.TOCTargetAnchor = " _Toc7 ";
  ParseDocument tree = Tree({Node("p/0", "封面"), toc});
  std::vector<Block> blocks = {TOCBlock("第一章 总则 1", "_Toc7", "1"), TOCBlock("第二章 2", "_Toc8", "2")};
  blocks[0].Page = 2;
  std::vector<bool> used(2, false);
  EXPECT_EQ(overlayTOCByAnchor(&tree, blocks, used), 1);
  EXPECT_TRUE(used[0]);
  // No node has the anchor _Toc8, so the second block stays free for later passes.
  EXPECT_FALSE(used[1]);
  EXPECT_EQ(toc->PageHint, 2);
  EXPECT_EQ(toc->Style.TOCPageToken, "1");
}

TEST(OverlayTOC, ByTextPrefersEarlierAndSearchesMergedCells) {
  // The cell continuing a vertical merge is still a candidate here.
  auto cellPara = Node("t/0/r/1/c/0/p/0", "第三章 报价");
  auto table = Node("t/0", "", kNodeTable);
  table->Table = std::make_shared<TableData>();
  TableCell cont;
  // The row above holds an empty cell, and this one continues it. The reading-order walk would
  // pass it over.
  cont.IsVMergeContinue = true;
  cont.Children = {cellPara};
  table->Table->Rows = {{TableCell{}}, {cont}};
  auto prose = Node("p/9", "第二章 技术方案。");
  ParseDocument tree = Tree({Node("p/0", "第一章 投标函"), Node("p/1", "第一章 投标函"), prose, table});
  // The anchors are empty, so it is the page token that makes these blocks eligible. It also means
  // an overlaid node still has no anchor, and only its recorded id keeps the second block from
  // taking it again.
  std::vector<Block> blocks = {TOCBlock("第一章 投标函", "", "3"), TOCBlock("第一章 投标函", "", "3"),
                               TOCBlock("第二章 技术方案", "", "5"), TOCBlock("第三章 报价", "", "7"),
                               TOCBlock("目录", "", "1")};
  std::vector<bool> used(blocks.size(), false);
  // Three of five: the two equal titles and the cell. The technical chapter finds just a prose
  // node, and the catalog heading is left out.
  EXPECT_EQ(overlayTOCByText(&tree, blocks, used), 3);
  EXPECT_TRUE(tree.Nodes[0]->IsTOC);
  EXPECT_TRUE(tree.Nodes[1]->IsTOC);  // the second block goes to the next node, the first is taken
  EXPECT_FALSE(prose->IsTOC);         // prose (a "。") is never a TOC candidate
  EXPECT_TRUE(cellPara->IsTOC);
  EXPECT_FALSE(used[4]);              // the catalog heading is not overlaid by text
}

class Merge : public ::testing::Test {};

TEST_F(Merge, SequentialMatchSkipsTOCBlocksForBodyText) {
  auto heading = Node("p/1", "第一章 投标函");
  ParseDocument tree = Tree({Node("p/0", "封面文字"), heading, Node("p/2", "正文段落的内容，足够长。")});
  // The walker saw the heading as a TOC line under the same key; the body heading
  // takes nothing from it, and the cursor moves past it.
  Block tocLike = TOCBlock("第一章 投标函", "");
  // The key leads the walk to this block, since the text search refuses TOC entries. With neither
  // anchor nor page token it is not taken by the TOC passes before that.
  tocLike.PathKey = "p/1";
  tocLike.Page = 1;
  Block body = B("p/2", "正文段落的内容，足够长。", 4);
  std::vector<Block> blocks = {B("p/0", "封面文字", 1), tocLike, body};
  mergeQuenbarWithXMLOnTree(&tree, blocks);
  EXPECT_EQ(tree.Nodes[0]->PageHint, 1);
  EXPECT_FALSE(heading->IsTOC);
  EXPECT_EQ(heading->PageHint, 0);
  // After the TOC block at index 1 the cursor stands at 2, where the body text finds its block.
  EXPECT_EQ(tree.Nodes[2]->PageHint, 4);
}

TEST_F(Merge, VMergeContinuationsAreNotMatched) {
  auto first = Node("t/0/r/0/c/0/p/0", "合并单元格的内容");
  auto cont = Node("t/0/r/1/c/0/p/0", "合并单元格的内容");
  auto table = Node("t/0", "", kNodeTable);
  table->Table = std::make_shared<TableData>();
  TableCell c0;
  c0.Children = {first};
  TableCell c1;
  c1.IsVMergeContinue = true;
  c1.Children = {cont};
  table->Table->Rows = {{c0}, {c1}};
  ParseDocument tree = Tree({table});
  // The second block has the key and text of the continuing cell, so a page of 3 on that node
  // would show that the cell was walked.
  std::vector<Block> blocks = {B("t/0/r/0/c/0/p/0", "合并单元格的内容", 2), B("t/0/r/1/c/0/p/0", "合并单元格的内容", 3)};
  mergeQuenbarWithXMLOnTree(&tree, blocks);
  EXPECT_EQ(first->PageHint, 2);
  EXPECT_EQ(cont->PageHint, 0);
}

// A tree whose TOC lines the reader left unflagged, and the walker's blocks of it:
// a TOC page of two entries, then a heading and body text.
ParseDocument TOCPageTree() {
  // p/1 and p/3 carry the same title and differ in the trailing page number.
  return Tree({Node("p/0", "目录"), Node("p/1", "第一章 投标函 3"), Node("p/2", "第二章 方案 5"),
               Node("p/3", "第一章 投标函"), Node("p/4", "正文。")});
}
std::vector<Block> TOCPageBlocks() {
  std::vector<Block> blocks = {B("p/0", "目录", 1), TOCBlock("第一章 投标函 3", "_Toc1", "3"),
                               TOCBlock("第二章 方案 5", "_Toc2", "5"), B("p/3", "第一章 投标函", 3),
                               B("p/4", "正文。", 3)};
  // The walker's TOC lines get the keys of the plain paragraphs they stand for.
  blocks[1].PathKey = "p/1";
  blocks[2].PathKey = "p/2";
  blocks[3].Style->HeadingLevel = 1;
  blocks[3].Style->OutlineLevel = 0;
  return blocks;
}

TEST_F(Merge, BuildsTOCRegionsAndKeepsNonListLevels) {
  ParseDocument tree = TOCPageTree();
  std::vector<Block> blocks = TOCPageBlocks();
  mergeQuenbarWithXMLOnTree(&tree, blocks);
  // The tree showed no flagged TOC line, so the walker's TOC is spliced in before
  // the first line resembling its first title, and the plain leftovers go.
  std::vector<std::string> ids;
  for (const auto& n : tree.Nodes) ids.push_back(n->ParseNodeID);
  EXPECT_EQ(ids, (std::vector<std::string>{"p/0", "toc/0/e/0", "toc/0/e/1", "toc/0/e/2", "p/3", "p/4"}));
  // Index 2 is the first entry, after p/0 and toc/0/e/0. Index 4 is p/3, the body heading, which
  // took its level and page from its own block rather than from the TOC line with the same title.
  EXPECT_EQ(tree.Nodes[2]->Style.TOCTargetAnchor, "_Toc1");
  EXPECT_EQ(tree.Nodes[4]->NodeType, kNodeHeading);
  EXPECT_EQ(tree.Nodes[4]->HeadingLevel, 1);
  EXPECT_EQ(tree.Nodes[4]->PageHint, 3);
  ASSERT_EQ(tree.TOCInfos.size(), 1u);
  // Three nodes were spliced in, but the region lists two entries.
  EXPECT_EQ(tree.TOCInfos[0].Entries.size(), 2u);
  EXPECT_TRUE(tree.NodeMap.contains("toc/0/e/2"));
  // None of the blocks is a list block, so no node may gain a list level.
  for (const auto& n : tree.Nodes) EXPECT_EQ(n->Style.NumILvl, -1) << n->ParseNodeID;
}

// A caller that knows the map is current skips the rebuilds, and the merge must
// come out as it does from a stale map: the same nodes, marks, TOC regions and
// map, including the ids a TOC splice adds.
TEST_F(Merge, CurrentMapGivesTheSameTreeAsAStaleOne) {
  struct Case {
    const char* name;
    bool splice;
  };
  for (const Case& c : {Case{"toc splice", true}, Case{"no splice", false}}) {
    // Slot 0 holds the summary from a stale map, slot 1 the one from a current map.
    std::string out[2];
    for (NodeMapState state : {NodeMapState::kStale, NodeMapState::kCurrent}) {
      // The merge changes the tree in place, so each run needs a fresh one.
      ParseDocument tree = TOCPageTree();
      std::vector<Block> blocks = TOCPageBlocks();
      // Without the TOC page of the walker, only the by-key overlay runs.
      if (!c.splice) blocks.erase(blocks.begin(), blocks.begin() + 3);
      mergeQuenbarWithXMLOnTree(&tree, blocks, state);
      std::string& summary = out[state == NodeMapState::kCurrent];
      for (const auto& n : tree.Nodes) {
        summary += n->ParseNodeID + ":" + n->NodeType + ":" + std::to_string(n->PageHint) + " ";
        // An id added by the splice would be absent here if the map had not been rebuilt after it.
        EXPECT_EQ(tree.NodeMap.count(n->ParseNodeID), 1u) << c.name << " " << n->ParseNodeID;
      }
      // The map size also shows ids left behind by removed nodes, which the check per node cannot
      // see.
      summary += "map " + std::to_string(tree.NodeMap.size()) + " regions " + std::to_string(tree.TOCInfos.size());
    }
    EXPECT_EQ(out[0], out[1]) << c.name;
    // Equal summaries would prove little if both runs took the same path, so this makes sure the
    // splice happened in the first case and not in the second.
    EXPECT_EQ(out[0].find("toc/0/e/") != std::string::npos, c.splice) << c.name;
  }
}

class FormatOverlay : public testutil::DocxTest {};

TEST_F(FormatOverlay, Outcomes) {
  std::string ok = Docx("ok.docx", {{"word/document.xml", testutil::DocumentXml("<w:p><w:r><w:t>正文</w:t></w:r></w:p>")}});
  FormatTOCOverlay r = classifyFormatTOCOverlay({}, ok);
  EXPECT_EQ(r.outcome, "ok");
  EXPECT_EQ(r.detail, "");
  ASSERT_TRUE(r.formatted);
  EXPECT_EQ(r.formatted->Blocks.size(), 1u);

  // The empty paragraph gives no block while the header still has text, which shows that a skipped
  // outcome keeps the document.
  std::string empty = Docx("empty.docx", {{"word/document.xml", testutil::DocumentXml("<w:p/>")},
                                          {"word/header1.xml", testutil::HeaderXml("<w:p><w:r><w:t>页眉</w:t></w:r></w:p>")}});
  r = classifyFormatTOCOverlay({}, empty);
  EXPECT_EQ(r.outcome, "skipped");
  EXPECT_EQ(r.detail, "empty_blocks");
  ASSERT_TRUE(r.formatted);
  EXPECT_EQ(r.formatted->Headers, std::vector<std::string>{"页眉"});

  // The elements are left unclosed, so the extraction fails and there is no document to hand on.
  std::string bad = Docx("bad.docx", {{"word/document.xml", "<w:document><w:body><w:p>"}});
  r = classifyFormatTOCOverlay({}, bad);
  EXPECT_EQ(r.outcome, "failed");
  EXPECT_FALSE(r.detail.empty());
  EXPECT_FALSE(r.formatted);
}

TEST(FinalizeParseTree, BuildsRegionsOnlyWhenMissing) {
  auto toc1 = Node("p/0", "甲 1", kNodeTOC);
  auto toc2 = Node("p/1", "乙 2", kNodeTOC);
  toc1->IsTOC = toc2->IsTOC = true;
  ParseDocument tree;
  // Set directly, without building the map, so that the two map entries below must come from
  // finalizeParseTree.
  tree.Nodes = {toc1, toc2};
  finalizeParseTree(&tree);
  EXPECT_EQ(tree.NodeMap.size(), 2u);
  ASSERT_EQ(tree.TOCInfos.size(), 1u);
  // A marker that a rebuild would overwrite: finding it after the second call proves that existing
  // regions were kept.
  tree.TOCInfos[0].StartParseNodeID = "kept";
  finalizeParseTree(&tree);
  EXPECT_EQ(tree.TOCInfos[0].StartParseNodeID, "kept");
  finalizeParseTree(nullptr);
}

}  // namespace
}  // namespace tendra::parse::docx
