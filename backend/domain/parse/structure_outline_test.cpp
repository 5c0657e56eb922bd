/*
 * Checks the front-window steps and the outline rebuild at two levels. The FrontWindow tests run
 * the label walk and then all three TOC steps on small trees, and read the result from node
 * labels, decisions and warnings. The TocClusters tests skip the walk: LeafSet sets labels by
 * hand, so the cluster searches and the cut index can be checked by leaf position. The outline
 * test labels nodes itself and calls the rebuild alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::Para;
using testing::PdfLine;
using testing::Table;
using testing::TocPara;
using testing::WithOutline;

// The walk and the front window, as the pass runs them.
StructureAccumulators FrontWindow(ParseDocument& tree, const std::string& format) {
  StructureAccumulators acc;
  // The walk has to come first, because the front window works on the labels it leaves. Both write
  // to the same acc, so their decisions stand in one list in the order made.
  for (const auto& n : tree.Nodes) labelWalk(n.get(), format, acc);
  applyTOCFrontWindowAndClusters(&tree, format, acc);
  return acc;
}

ParseDocument Tree(std::vector<ParseNodePtr> nodes) {
  ParseDocument t;
  t.Nodes = std::move(nodes);
  return t;
}

// Joins reason and node id as "reason@id", which lets one comparison check what was decided, where
// and in which order.
std::vector<std::string> ReasonsOf(const StructureAccumulators& acc, const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& d : acc.decisions)
    if (d.Kind == kind) out.push_back(d.Reason + "@" + d.ParseNodeID);
  return out;
}

// Leaves whose TOC labels are set directly, for the cluster searches.
struct LeafSet {
  // The leaves hold raw pointers, so the nodes must stay alive here as long as the leaves are
  // used.
  std::vector<ParseNodePtr> nodes;
  std::vector<structLeaf> leaves;
  void Add(const std::string& text, bool tocYes, bool strongHeading = false) {
    auto n = Para("p/" + std::to_string(nodes.size()), text);
    // Only the label is set, not IsTOC or Style.TOCEntry. The searches must then decide by title
    // and run length, not by flags.
    n->TOCState = tocYes ? "yes" : "no";
    if (strongHeading) {
      n->HeadingState = "yes";
      n->HeadingConfidence = "high";
      n->HeadingLevel = 1;
    }
    nodes.push_back(n);
    leaves.push_back({n.get(), text});
  }
};

TEST(FrontWindow, ThreeNumberedLeaderLinesBecomeATocTwoDoNot) {
  auto three = Tree({Para("p/0", "一、总则....3"), Para("p/1", "二、商务....5"), Para("p/2", "三、技术....9"),
                     Para("p/3", "正文")});
  auto acc = FrontWindow(three, "docx");
  EXPECT_EQ(ReasonsOf(acc, "toc"), (std::vector<std::string>{"toc_cluster_promote@p/0", "toc_cluster_promote@p/1",
                                                             "toc_cluster_promote@p/2"}));
  EXPECT_EQ(acc.warnings, (std::vector<std::string>{"toc_cluster_promoted"}));
  for (int i = 0; i < 3; ++i) {
    const auto& n = *three.Nodes[i];
    EXPECT_EQ(n.TOCState, "yes");
    EXPECT_EQ(n.NodeType, "toc");
    EXPECT_TRUE(n.IsTOC);
    EXPECT_TRUE(n.Style.TOCEntry);
    EXPECT_EQ(n.HeadingState, "no");
    EXPECT_EQ(n.HardBreak, "yes");
  }
  EXPECT_EQ(acc.hardBreakCount, 0);  // the front window does not count hard breaks

  // One leader line fewer leaves a run of two, below the minimum of three, so the labels stay
  // "no".
  auto two = Tree({Para("p/0", "一、总则....3"), Para("p/1", "二、商务....5"), Para("p/2", "正文")});
  auto accTwo = FrontWindow(two, "docx");
  EXPECT_TRUE(ReasonsOf(accTwo, "toc").empty());
  EXPECT_EQ(two.Nodes[0]->TOCState, "no");
}

TEST(FrontWindow, StrongCoverTitleClosesThePromotionWindow) {
  // The outline level makes the cover title a strong heading at index 0. The scan window is then
  // empty, and the three leader lines after it are never looked at, though they would be promoted
  // in its absence.
  auto tree = Tree({WithOutline(Para("p/0", "投标文件"), 0), Para("p/1", "一、总则....3"),
                    Para("p/2", "二、商务....5"), Para("p/3", "三、技术....9")});
  auto acc = FrontWindow(tree, "docx");
  EXPECT_TRUE(ReasonsOf(acc, "toc").empty());
  EXPECT_TRUE(acc.warnings.empty());
}

TEST(FrontWindow, PdfPagePrefixRunIsPromoted) {
  // These lines have no dot leader, only a page number in front, so they count as members through
  // the PDF text checks. The same lines under another format would need a leader.
  auto tree = Tree({PdfLine("pdf/1/0", "3 第一章 总则", 10, 72), PdfLine("pdf/1/1", "5 第二章 商务", 10, 72),
                    PdfLine("pdf/1/2", "9 第三章 技术", 10, 72), PdfLine("pdf/2/0", "本项目位于城区", 10, 72)});
  auto acc = FrontWindow(tree, "pdf");
  EXPECT_EQ(ReasonsOf(acc, "toc").size(), 3u);
  EXPECT_EQ(tree.Nodes[2]->TOCState, "yes");
  EXPECT_EQ(tree.Nodes[3]->TOCState, "no");
}

TEST(FrontWindow, ListOfFiguresAfterTheFirstChapterIsPruned) {
  auto tree = Tree({TocPara("p/0", "第一章 总则........3"), TocPara("p/1", "第二章 商务........5"),
                    TocPara("p/2", "第三章 技术........9"), WithOutline(Para("p/3", "第一章 总则"), 0),
                    Para("p/4", "正文"), TocPara("p/5", "图1 组织机构........4"), TocPara("p/6", "图2 进度........6"),
                    TocPara("p/7", "图3 平面........7"), TocPara("p/8", "图4 流程........8")});
  auto acc = FrontWindow(tree, "docx");
  // Three decisions come from the walk on the TOC, four from the walk on the figure list and four
  // from the pruning.
  EXPECT_EQ(ReasonsOf(acc, "toc").size(), 3u + 4u + 4u);
  for (int i = 5; i <= 8; ++i) {
    const auto& n = *tree.Nodes[i];
    EXPECT_EQ(n.TOCState, "no");
    EXPECT_FALSE(n.IsTOC);
    EXPECT_FALSE(n.Style.TOCEntry);
    EXPECT_EQ(n.NodeType, "paragraph");
  }
  EXPECT_EQ(tree.Nodes[0]->TOCState, "yes");
  EXPECT_EQ(acc.decisions.back().Reason, "toc_after_body_start");
  // The TOC run was already labelled by the walk; the promotion still reports it.
  EXPECT_EQ(acc.warnings, (std::vector<std::string>{"toc_cluster_promoted", "toc_pruned_after_body:4"}));
}

TEST(FrontWindow, TitledClusterIsMainAndLaterTocLinesLoseTheirLabel) {
  auto tree = Tree({TocPara("p/0", "目录"), TocPara("p/1", "第一章 总则........3"), Para("p/2", "说明"),
                    TocPara("p/3", "一 甲........1"), TocPara("p/4", "二 乙........2"), TocPara("p/5", "三 丙........3"),
                    TocPara("p/6", "四 丁........4"), WithOutline(Para("p/7", "第一章 总则"), 0),
                    TocPara("p/8", "附表........9")});
  auto acc = FrontWindow(tree, "docx");
  // Both runs lie before the first strong heading after the titled one: both keep.
  for (int i : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(tree.Nodes[i]->TOCState, "yes") << i;
  EXPECT_EQ(tree.Nodes[8]->TOCState, "no");
  EXPECT_EQ(ReasonsOf(acc, "toc").back(), "toc_outside_main_cluster@p/8");
  EXPECT_EQ(acc.warnings, (std::vector<std::string>{"toc_cluster_promoted", "toc_limited_to_main:1"}));
}

TEST(TocClusters, LongestFrontClusterPrefersTitledRuns) {
  LeafSet s;
  s.Add("第一章........1", true);
  s.Add("第二章........2", true);
  s.Add("第三章........3", true);
  s.Add("第四章........4", true);
  s.Add("正文", false);
  s.Add("目录", true);
  s.Add("附录........9", true);
  s.Add("附表........10", true);
  // The titled run has three lines and the untitled one four; the title decides.
  EXPECT_EQ(findLongestFrontTOCCluster(s.leaves), (std::pair<int64_t, int64_t>{5, 7}));

  // A titled run of one or two lines counts only while no run of three was found.
  LeafSet shortTitled;
  shortTitled.Add("甲........1", true);
  shortTitled.Add("乙........2", true);
  shortTitled.Add("丙........3", true);
  shortTitled.Add("正文", false);
  shortTitled.Add("目录", true);
  EXPECT_EQ(findLongestFrontTOCCluster(shortTitled.leaves), (std::pair<int64_t, int64_t>{0, 2}));
  LeafSet titledFirst;
  titledFirst.Add("目录", true);
  titledFirst.Add("正文", false);
  titledFirst.Add("甲........1", true);
  titledFirst.Add("乙........2", true);
  titledFirst.Add("丙........3", true);
  // Once a titled run is best, an untitled one never replaces it, however long.
  EXPECT_EQ(findLongestFrontTOCCluster(titledFirst.leaves), (std::pair<int64_t, int64_t>{0, 0}));

  LeafSet untitled;
  untitled.Add("甲........1", true);
  untitled.Add("乙........2", true);
  untitled.Add("丙........3", true);
  untitled.Add("正文", false);
  untitled.Add("子........1", true);
  untitled.Add("丑........2", true);
  untitled.Add("寅........3", true);
  untitled.Add("卯........4", true);
  // With no title anywhere length decides, so the later run of four replaces the run of three.
  EXPECT_EQ(findLongestFrontTOCCluster(untitled.leaves), (std::pair<int64_t, int64_t>{4, 7}));

  // A single untitled line is neither long enough nor titled, so there is no cluster at all.
  LeafSet shortOnly;
  shortOnly.Add("甲........1", true);
  EXPECT_EQ(findLongestFrontTOCCluster(shortOnly.leaves), (std::pair<int64_t, int64_t>{-1, -1}));
}

TEST(TocClusters, BodyLeakSplitsARun) {
  std::string sentence;
  // Sixty characters plus the stop make 61, the shortest text that counts as body leak.
  for (int i = 0; i < 60; ++i) sentence += "字";
  sentence += "。";
  LeafSet s;
  s.Add("甲........1", true);
  s.Add("乙........2", true);
  s.Add("丙........3", true);
  s.Add(sentence, true);
  s.Add("丁........4", true);
  EXPECT_TRUE(looksLikeBodyLeak(sentence));
  // Cutting six bytes removes the stop and one more character, three bytes each. What remains is
  // 59 characters without a stop.
  EXPECT_FALSE(looksLikeBodyLeak(sentence.substr(0, sentence.size() - 6)));
  // The sentence opens a second run at 3-4, which is too short and untitled, so 0-2 wins.
  EXPECT_EQ(findLongestFrontTOCCluster(s.leaves), (std::pair<int64_t, int64_t>{0, 2}));
  EXPECT_EQ(findMainTOCClusterEnd(s.leaves), 2);
}

TEST(TocClusters, CutIndexWithoutToc) {
  LeafSet s;
  s.Add("封面", false);
  s.Add("第一章", false, true);
  s.Add("正文", false);
  // No TOC cluster exists, so the search starts at leaf 0 and stops at the heading at 1.
  EXPECT_EQ(resolveTOCCutIndex(s.leaves), 1);
  LeafSet none;
  none.Add("封面", false);
  EXPECT_EQ(resolveTOCCutIndex(none.leaves), -1);
  LeafSet tocAtEnd;
  tocAtEnd.Add("目录", true);
  // The cluster ends on the last leaf and nothing follows that could be body, hence -1 rather than
  // an index past the end.
  EXPECT_EQ(resolveTOCCutIndex(tocAtEnd.leaves), -1);
  LeafSet tocThenBody;
  tocThenBody.Add("目录", true);
  tocThenBody.Add("正文", false);
  // Without a heading the cut falls on the leaf right after the title.
  EXPECT_EQ(resolveTOCCutIndex(tocThenBody.leaves), 1);
}

TEST(Outline, HeadingsInOrderWithTableCellsAndEmptyTitles) {
  auto empty = Para("p/0", "  ");
  empty->HeadingState = "yes";
  empty->HeadingLevel = 0;
  auto cellHeading = Para("t/0/r/1/c/0/p/0", " 表内标题 ");
  cellHeading->HeadingState = "yes";
  cellHeading->HeadingLevel = 2;
  auto table = Table("t/0", {{{Para("t/0/r/0/c/0/p/0", "甲")}}, {{cellHeading}}});
  // The heading sits in a merge continuation cell and is still expected in the outline.
  table->Table->Rows[1][0].IsVMergeContinue = true;
  auto child = Para("p/1/c", "子标题");
  child->HeadingState = "yes";
  child->HeadingLevel = 3;
  // The parent has no "yes" label and is left out, yet its child is listed: the walk goes below
  // unlabelled nodes.
  auto parent = Para("p/1", "父段");
  parent->Children.push_back(child);
  auto unknown = Para("p/2", "未定");
  // "unknown" is not "yes", so an undecided heading adds no entry.
  unknown->HeadingState = "unknown";
  auto tree = Tree({empty, table, parent, unknown});

  auto outline = rebuildOutlineFromTree(&tree);
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].ParseNodeID, "p/0");
  EXPECT_EQ(outline[0].Title, "");
  EXPECT_EQ(outline[0].Level, 1);
  EXPECT_EQ(outline[1].Title, "表内标题");
  EXPECT_EQ(outline[1].Level, 2);
  EXPECT_EQ(outline[2].ParseNodeID, "p/1/c");
  EXPECT_TRUE(rebuildOutlineFromTree(nullptr).empty());
}

}  // namespace
}  // namespace tendra::parse
