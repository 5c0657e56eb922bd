/*
 * Exercises the structure pass from its public entries and checks that tree, returned diagnostics
 * and raw metadata agree. Most tests build a document from helper nodes, finalize it and read back
 * metadata keys. The region and text-entry tests call the collectors directly on hand-made trees.
 * The EnsureStructure tests set old versions and labels to see when the pass reruns and from which
 * tree it starts. The last test takes a PDF document from JSON through the pass and the cache
 * form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend/base/json.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::Dismantle;
using testing::Doc;
using testing::NodeById;
using testing::Para;
using testing::PdfLine;
using testing::Table;
using testing::TocPara;
using testing::WithOutline;

// "<absent>" keeps a missing key apart from one stored with an empty value, which matters for keys
// written only when their count is above 0.
std::string Meta(const ParsedDocument& doc, const std::string& key) {
  auto it = doc.RawMetadata.find(key);
  return it == doc.RawMetadata.end() ? "<absent>" : it->second;
}

bool HasWarning(const std::vector<std::string>& w, const std::string& s) {
  return std::find(w.begin(), w.end(), s) != w.end();
}

// Each row builds the same small document, with or without a heading and a table, so the grade
// differs only by format. An empty format leaves the decision to the parser name.
TEST(StructurePass, CapabilityByFormat) {
  struct Case {
    const char* name;
    std::string format;
    std::string parserName;
    bool table;
    bool heading;
    std::string capability;
    std::string tableCount;
  };
  const Case cases[] = {
      {"docx with one table", "docx", "x", true, false, "full", "1"},
      {"docx with nothing", "docx", "x", false, false, "linear", "<absent>"},
      {"docx with a heading", "docx", "x", false, true, "outline_toc", "<absent>"},
      {"pdf with heading and table", "pdf", "x", true, true, "outline_toc", "<absent>"},
      {"pdf with table only", "pdf", "x", true, false, "linear", "<absent>"},
      {"doc with heading and table", "doc", "x", true, true, "text_only", "1"},
      {"capital PDF follows the general rules", "PDF", "x", true, false, "full", "1"},
      {"image follows the general rules", "image", "x", true, false, "full", "1"},
      {"pdf from the parser name", "", "pdf-folioscan", true, true, "outline_toc", "<absent>"},
      {"doc from the parser name", "", "doc-doc2txt", true, true, "text_only", "1"},
      {"docx from the parser name", "", "docx-quenbar", true, false, "full", "1"},
  };
  for (const auto& c : cases) {
    std::vector<ParseNodePtr> nodes;
    if (c.heading) {
      auto h = PdfLine("p/0", "第一章 总则", 16, 72, true);
      // The outline level, besides size and bold, makes the line a heading in all the formats of
      // the table.
      h->Style.OutlineLvl = 0;
      nodes.push_back(h);
    }
    nodes.push_back(Para("p/1", "本项目位于城区东侧，交通便利"));
    if (c.table) nodes.push_back(Table("t/0", {{{Para("t/0/r/0/c/0/p/0", "单元格")}}}));
    auto doc = Doc(c.format, nodes, c.parserName);
    StructureDiag diag = FinalizeParsedWithStructure(doc.get());
    EXPECT_EQ(diag.Capability, c.capability) << c.name;
    EXPECT_EQ(doc->Tree->StructureCapability, c.capability) << c.name;
    EXPECT_EQ(Meta(*doc, "structure_capability"), c.capability) << c.name;
    EXPECT_EQ(Meta(*doc, "structure_pass_version"), "sp06") << c.name;
    EXPECT_EQ(Meta(*doc, "outline_count"), c.heading ? "1" : "0") << c.name;
    // The two pdf rows with a table expect no key at all: the table count stays 0 for that format,
    // and the key is written only above 0.
    EXPECT_EQ(Meta(*doc, "table_count"), c.tableCount) << c.name;
    EXPECT_EQ(Meta(*doc, "toc_region_count"), "<absent>") << c.name;
    // No TOC line exists here, so nothing is aligned and the note must come without the alignment
    // suffix.
    EXPECT_EQ(Meta(*doc, "structure_note"),
              CapabilityUserNoteDetailed(c.capability, diag.OutlineN, diag.TOCN, diag.TableN))
        << c.name;
    EXPECT_EQ(doc->Tree->StructurePassVersion, "sp06") << c.name;
    EXPECT_NE(doc->EngineTree, nullptr) << c.name;
  }
}

TEST(StructurePass, DetectFormat) {
  ParsedDocument d;
  // The name is lower-cased before the search, and "docx" must not be taken for "doc".
  d.ParserName = "DOCX-Engine";
  EXPECT_EQ(detectFormat(d), "docx");
  d.ParserName = "My-PDF-Reader";
  EXPECT_EQ(detectFormat(d), "pdf");
  // A raw "format" beats the parser name, which still says PDF at this point, and is trimmed.
  d.RawMetadata["format"] = " doc ";
  EXPECT_EQ(detectFormat(d), "doc");
  // "format_source" outranks "format". Its case is kept, so "PDF" is not the same format as "pdf".
  d.RawMetadata["format_source"] = " PDF ";
  EXPECT_EQ(detectFormat(d), "PDF");
  // A blank value counts as missing, and the earlier " doc " under "format" decides again.
  d.RawMetadata["format_source"] = "  ";
  EXPECT_EQ(detectFormat(d), "doc");
}

// A TOC of the given titles (with a catalog title first when titled), followed by
// body paragraphs naming the first `bodies` of them.
ParsedDocumentPtr TocDoc(bool titled, int bodies) {
  // There are seven titles and seven numerals, so bodies must not go above 7.
  const std::vector<std::string> titles = {"总则", "商务", "技术", "售后", "报价", "资质", "业绩"};
  const std::vector<std::string> numerals = {"一", "二", "三", "四", "五", "六", "七"};
  std::vector<ParseNodePtr> nodes;
  int id = 0;
  // The ids count on across the whole document. Untitled, the TOC is p/0 to p/6, the paragraph
  // between is p/7 and the first body title p/8; a catalog title moves each of them up by one.
  if (titled) nodes.push_back(TocPara("p/" + std::to_string(id++), "目录"));
  for (size_t i = 0; i < titles.size(); ++i)
    nodes.push_back(TocPara("p/" + std::to_string(id++),
                            "第" + numerals[i] + "章 " + titles[i] + "........" + std::to_string(i + 3)));
  // Ordinary text between the TOC and the repeated titles, so that the TOC run ends before the
  // body lines that should become headings.
  nodes.push_back(Para("p/" + std::to_string(id++), "投标人须知前附表内容如下"));
  for (int i = 0; i < bodies; ++i)
    nodes.push_back(Para("p/" + std::to_string(id++), "第" + numerals[i] + "章 " + titles[i]));
  return Doc("docx", nodes);
}

TEST(StructurePass, AlignmentRateNoteAndWarning) {
  // Five of seven TOC lines have a body line to point to: 5 / 7 is 0.714, stored as "0.71".
  auto doc = TocDoc(false, 5);
  StructureDiag diag = FinalizeParsedWithStructure(doc.get());
  EXPECT_EQ(diag.AlignN, 5);
  EXPECT_EQ(Meta(*doc, "toc_align_rate"), "0.71");
  EXPECT_TRUE(HasWarning(diag.Warnings, "toc_align:5/7"));
  EXPECT_TRUE(HasWarning(doc->Tree->Warnings, "toc_align:5/7"));
  std::string note = Meta(*doc, "structure_note");
  EXPECT_EQ(note, CapabilityUserNoteDetailed("outline_toc", 5, 1, 0) + "；目录对齐 5/7");
  EXPECT_EQ(Meta(*doc, "toc_region_count"), "1");
  // The outline holds the five body titles and no TOC line, since TOC lines carry no heading
  // label.
  EXPECT_EQ(Meta(*doc, "outline_count"), "5");
  auto aligns = ParseJson(Meta(*doc, "toc_heading_align"));
  ASSERT_TRUE(aligns.has_value());
  ASSERT_EQ(aligns->size(), 5u);
  // The whole JSON text is compared, so the order of the fields is fixed as well. The title has
  // lost its space, dot leader and page number, and this shortened form is what both lines share.
  EXPECT_EQ((*aligns)[0].dump(), R"({"tocNodeId":"p/0","headingNodeId":"p/8","title":"第一章总则","level":1,)"
                                 R"("score":1,"method":"text"})");
  EXPECT_EQ(doc->Tree->Outline.size(), 5u);
  EXPECT_EQ(doc->Tree->Outline[0].ParseNodeID, "p/8");

  // The warning counts the catalog title among the TOC lines; the rate and the note do not.
  auto titled = TocDoc(true, 5);
  StructureDiag titledDiag = FinalizeParsedWithStructure(titled.get());
  EXPECT_TRUE(HasWarning(titledDiag.Warnings, "toc_align:5/8"));
  EXPECT_EQ(Meta(*titled, "toc_align_rate"), "0.71");
  EXPECT_NE(Meta(*titled, "structure_note").find("；目录对齐 5/7"), std::string::npos);
  // The diagnostics keep the full fraction; only the metadata value is rounded to two decimals.
  EXPECT_DOUBLE_EQ(titledDiag.AlignRate, 5.0 / 7.0);

  // The TOC is still there, but with no body titles nothing aligns. Both alignment keys must then
  // be missing, rather than hold an empty list and "0.00".
  auto none = TocDoc(false, 0);
  FinalizeParsedWithStructure(none.get());
  EXPECT_EQ(Meta(*none, "toc_align_rate"), "<absent>");
  EXPECT_EQ(Meta(*none, "toc_heading_align"), "<absent>");
  EXPECT_EQ(Meta(*none, "structure_note").find("目录对齐"), std::string::npos);
}

TEST(StructurePass, StoredDiagKeepsFiveHundredDecisions) {
  // The two counts stand on either side of the cap. Each TOC paragraph gives exactly one decision,
  // so the number of nodes is the number of decisions.
  for (int count : {500, 501}) {
    std::vector<ParseNodePtr> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(TocPara("p/" + std::to_string(i), "条目" + std::to_string(i)));
    auto doc = Doc("docx", nodes);
    StructureDiag diag = FinalizeParsedWithStructure(doc.get());
    // The returned diagnostics are complete in both rounds; the cap applies to the stored JSON
    // only.
    EXPECT_EQ(diag.Decisions.size(), static_cast<size_t>(count));
    auto stored = ParseJson(Meta(*doc, "structure_diag"));
    ASSERT_TRUE(stored.has_value());
    auto back = StructureDiagFromJson(*stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Decisions.size(), 500u);
    EXPECT_EQ(back->Decisions.front().ParseNodeID, "p/0");
    // The first 500 decisions are kept, so with 501 nodes the one for p/500 is missing from the
    // stored list.
    EXPECT_EQ(back->Decisions.back().ParseNodeID, "p/499");
    if (count == 501) {
      EXPECT_EQ(back->Warnings.back(), "decisions_truncated:501");
      // The truncation warning belongs to the stored copy and must not appear in what the caller
      // gets.
      EXPECT_FALSE(HasWarning(diag.Warnings, "decisions_truncated:501"));
    } else {
      // Exactly 500 decisions fit, so nothing was cut and nothing is reported.
      EXPECT_FALSE(HasWarning(back->Warnings, "decisions_truncated:500"));
    }
  }
}

TEST(StructurePass, NilAndEmptyTrees) {
  // Even without a document the diagnostics name the pass version.
  StructureDiag nil = FinalizeParsedWithStructure(nullptr);
  EXPECT_EQ(nil.PassVersion, "sp06");
  EXPECT_EQ(nil.Warnings, (std::vector<std::string>{"nil_doc"}));

  auto noTree = Doc("docx", {});
  // Two ways of having nothing to label: no tree at all, and a tree without nodes. Both must
  // behave the same.
  noTree->Tree = nullptr;
  noTree->RawMetadata["keep"] = "1";
  auto emptyTree = Doc("docx", {});
  for (auto* d : {noTree.get(), emptyTree.get()}) {
    // A copy taken before the run shows that not a single key was added or changed.
    auto before = d->RawMetadata;
    StructureDiag diag = RunStructurePass(d);
    EXPECT_EQ(diag.Warnings, (std::vector<std::string>{"empty_tree"}));
    EXPECT_EQ(d->RawMetadata, before);
    // The parsers' entry takes its snapshot before the pass looks at the tree, so the snapshot
    // must cope with a missing or empty tree too.
    EXPECT_EQ(FinalizeParsedWithStructure(d).Warnings, (std::vector<std::string>{"empty_tree"}));
    EXPECT_FALSE(EnsureStructureAnnotated(d));
  }
  // Called directly, the pass reports an absent document as "empty_tree"; "nil_doc" comes only
  // from FinalizeParsedWithStructure.
  EXPECT_EQ(RunStructurePass(nullptr).Warnings, (std::vector<std::string>{"empty_tree"}));
  EXPECT_FALSE(EnsureStructureAnnotated(nullptr));
}

TEST(StructurePass, TreeWithoutAnyText) {
  std::vector<ParseNodePtr> nodes;
  // Odd nodes are empty and even ones hold a space and an ideographic space, so trimming has to
  // know more than ASCII blanks.
  for (int i = 0; i < 1000; ++i) nodes.push_back(Para("p/" + std::to_string(i), i % 2 ? "" : " \u3000"));
  // Cells without paragraphs. The table is counted all the same, which is why the grade is "full"
  // although the document has no text.
  nodes.push_back(Table("t/0", {{{}, {}}, {{}, {}}}));
  // A null node among the others must be survived by the snapshot, the node map and the walk.
  nodes.push_back(nullptr);
  auto doc = Doc("docx", nodes);
  StructureDiag diag = FinalizeParsedWithStructure(doc.get());
  EXPECT_EQ(diag.Capability, "full");
  EXPECT_EQ(diag.OutlineN, 0);
  EXPECT_TRUE(doc->Tree->TOCInfos.empty());
}

TEST(StructurePass, ManyThousandNodes) {
  std::vector<ParseNodePtr> nodes;
  // 600 TOC lines, 600 chapter titles and 3000 body paragraphs make 4200 nodes, enough for a
  // search that compares everything with everything to become noticeably slow.
  const int kChapters = 600;
  for (int i = 0; i < kChapters; ++i)
    nodes.push_back(TocPara("toc/" + std::to_string(i), "第" + std::to_string(i) + "章 标题" + std::to_string(i) +
                                                            "........" + std::to_string(i % 900 + 1)));
  for (int i = 0; i < kChapters; ++i) {
    nodes.push_back(Para("h/" + std::to_string(i), "第" + std::to_string(i) + "章 标题" + std::to_string(i)));
    for (int k = 0; k < 5; ++k)
      nodes.push_back(Para("b/" + std::to_string(i) + "/" + std::to_string(k), "正文段落内容" + std::to_string(k)));
  }
  auto doc = Doc("docx", nodes);
  StructureDiag diag = FinalizeParsedWithStructure(doc.get());
  EXPECT_EQ(diag.AlignN, kChapters);
  EXPECT_EQ(Meta(*doc, "toc_align_rate"), "1.00");
  EXPECT_EQ(diag.OutlineN, kChapters);
}

TEST(StructurePass, DeepNestingDoesNotExhaustTheStack) {
  // At this depth a function that called itself once per level could run out of stack, so the
  // passes over the tree have to keep their own list of pending nodes.
  const int kDepth = 100000;
  auto root = Para("p/0", "第一章 总则");
  root->Style.OutlineLvl = 0;
  ParseNode* tail = root.get();
  for (int i = 1; i < kDepth; ++i) {
    // Every thousandth level is a table, so the chain also runs through cells and not just through
    // child lists.
    auto child = i % 1000 == 0 ? Table("t/" + std::to_string(i), {{{Para("c/" + std::to_string(i), "格")}}})
                               : Para("p/" + std::to_string(i), i % 7 ? "段落" : "");
    tail->Children.push_back(child);
    // Below a table the chain goes on from the paragraph in its first cell; hanging the next node
    // on the table itself would leave the cells out of the depth.
    tail = child->Table ? child->Table->Rows[0][0].Children[0].get() : child.get();
  }
  auto doc = Doc("docx", {root});
  // The pass is called directly here, so no engine copy of the deep tree is made.
  StructureDiag diag = RunStructurePass(doc.get());
  EXPECT_EQ(diag.Capability, "full");
  // Only the root carries an outline level; the paragraphs below it must not become headings.
  EXPECT_EQ(diag.OutlineN, 1);
  // Tables sit at levels 1000, 2000 and so on up to 99000. Level 0 is the root paragraph, hence
  // 100 - 1 = 99.
  EXPECT_EQ(diag.TableN, kDepth / 1000 - 1);
  EXPECT_FALSE(CollectTreeTextEntries(doc->Tree.get()).empty());
  // Nested owning pointers release their children recursively, so a chain this long could exhaust
  // the stack on destruction even after the pass got through it. It is taken apart first.
  Dismantle(doc->Tree->Nodes);
  doc->Tree->NodeMap.clear();

  // Through the parsers' entry, which also copies the tree as the engine tree.
  auto top = Para("p/0", "正文");
  ParseNode* last = top.get();
  // 150 levels of plain paragraphs with neither heading nor table, which gives the "linear" grade.
  for (int i = 1; i < 150; ++i) {
    last->Children.push_back(Para("p/" + std::to_string(i), "段落"));
    last = last->Children.back().get();
  }
  auto finalized = Doc("docx", {top});
  EXPECT_EQ(FinalizeParsedWithStructure(finalized.get()).Capability, "linear");
  EXPECT_EQ(Meta(*finalized, "structure_pass_version"), "sp06");
  EXPECT_NE(finalized->EngineTree, nullptr);
}

TEST(TreeTextEntries, CellsIncludedFieldResidueAndMergesLeftOut) {
  auto listed = Para("p/1", "列表项");
  // List level 5 would give 6 and is capped at 3; the next node's level 1 gives 2.
  listed->Style.NumILvl = 5;
  auto second = Para("p/2", "二级");
  second->Style.NumILvl = 1;
  auto tocTyped = Para("p/3", "目录行");
  // Only the node type marks this line as TOC, which must be enough for IsTOC without the style
  // flag.
  tocTyped->NodeType = kNodeTOC;
  tocTyped->Style.TOCTargetAnchor = " _Toc9 ";
  auto table = Table("t/0", {{{Para("t/0/r/0/c/0/p/0", "单元格")}}, {{Para("t/0/r/1/c/0/p/0", "续格")}}});
  table->Table->Rows[1][0].IsVMergeContinue = true;
  // A table's own text must not show up beside that of its cells.
  table->Text = "表格文本";
  ParseDocument tree;
  tree.Nodes = {Para("p/0", "_Toc123456"), listed, second, tocTyped, table, TocPara("p/4", "总则")};

  auto entries = CollectTreeTextEntries(&tree);
  // Of the nodes built above, the bookmark residue p/0, the table's own text and the merge
  // continuation drop out, leaving p/1, p/2, p/3, the first cell and p/4.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].PathKey, "p/1");
  EXPECT_EQ(entries[0].Level, 3);
  EXPECT_EQ(entries[1].Level, 2);
  EXPECT_TRUE(entries[2].IsTOC);
  // The anchor is passed on as it stands, blanks included.
  EXPECT_EQ(entries[2].Anchor, " _Toc9 ");
  EXPECT_EQ(entries[3].PathKey, "t/0/r/0/c/0/p/0");
  EXPECT_EQ(entries[3].Level, 1);
  EXPECT_TRUE(entries[4].IsTOC);
  EXPECT_TRUE(CollectTreeTextEntries(nullptr).empty());
}

TEST(TocRegions, GapOfFortyKeepsOneRegionFortyOneSplits) {
  // With 40 ordinary entries between them the two TOC lines share a region; the 41st closes the
  // first, and p/1 opens a new one.
  for (int gap : {40, 41}) {
    ParseDocument tree;
    auto first = Para("p/0", "总则........3");
    first->TOCState = "yes";
    tree.Nodes.push_back(first);
    for (int i = 0; i < gap; ++i) {
      auto body = Para("b/" + std::to_string(i), "正文" + std::to_string(i));
      body->TOCState = "no";
      body->Style.TOCEntry = true;  // the label decides over the flag
      tree.Nodes.push_back(body);
    }
    auto unlabelled = TocPara("p/1", "商务........5");  // no label: the flag decides
    tree.Nodes.push_back(unlabelled);
    auto regions = BuildTOCInfosFromLabeledTree(&tree);
    if (gap == 40) {
      ASSERT_EQ(regions.size(), 1u);
      EXPECT_EQ(regions[0].StartParseNodeID, "p/0");
      EXPECT_EQ(regions[0].EndParseNodeID, "p/1");
      // Two entries, not 42: the lines in the gap lie inside the region's range but are not among
      // its entries.
      EXPECT_EQ(regions[0].Entries.size(), 2u);
    } else {
      ASSERT_EQ(regions.size(), 2u);
      EXPECT_EQ(regions[0].EndParseNodeID, "p/0");
      EXPECT_EQ(regions[1].StartParseNodeID, "p/1");
    }
  }
}

TEST(TocRegions, TocStyledCellIsNoRegionEntryOfTheLabelledTree) {
  auto cellToc = TocPara("t/0/r/0/c/0/p/0", "第二章 商务........5");
  auto doc = Doc("docx", {TocPara("p/0", "第一章 总则........3"), Table("t/0", {{{cellToc}}}), Para("p/1", "正文")});
  FinalizeParsedWithStructure(doc.get());
  // The walk labels the cell paragraph "no" but leaves its TOC style in place. This is what makes
  // the two region builders differ on the same tree.
  EXPECT_EQ(cellToc->TOCState, "no");
  ASSERT_EQ(doc->Tree->TOCInfos.size(), 1u);
  EXPECT_EQ(doc->Tree->TOCInfos[0].Entries.size(), 1u);
  EXPECT_EQ(Meta(*doc, "toc_region_count"), "1");

  // This variant goes by flags and type alone. The paragraph and the cell follow each other
  // directly in reading order, so they form one region of two entries.
  auto unlabelled = BuildTOCInfosFromTree(doc->Tree.get());
  ASSERT_EQ(unlabelled.size(), 1u);
  EXPECT_EQ(unlabelled[0].Entries.size(), 2u);
  EXPECT_EQ(unlabelled[0].EndParseNodeID, "t/0/r/0/c/0/p/0");
}

TEST(EnsureStructure, RerunsOnlyForAnotherPassVersion) {
  struct Case {
    const char* name;
    std::string rawVersion;  // "" leaves the key out
    std::string treeVersion;
    bool reruns;
  };
  const Case cases[] = {
      {"raw sp06 wins over another tree version", "sp06", "sp05", false},
      {"raw absent, tree sp05", "", "sp05", true},
      {"raw absent, tree sp06", "", "sp06", false},
      {"raw sp05", "sp05", "sp06", true},
      {"nothing stored", "", "", true},
  };
  for (const auto& c : cases) {
    auto stale = Para("p/0", "第一章 总则");
    // A stored label gives the copied tree something old to carry, as a document from an earlier
    // pass would.
    stale->HeadingState = "yes";  // an older pass's label
    stale->HeadingLevel = 4;
    auto doc = Doc("docx", {stale, Para("p/1", "正文")});
    if (!c.rawVersion.empty()) doc->RawMetadata["structure_pass_version"] = c.rawVersion;
    doc->Tree->StructurePassVersion = c.treeVersion;
    EXPECT_EQ(EnsureStructureAnnotated(doc.get()), c.reruns) << c.name;
    if (!c.reruns) {
      // When no rerun is due, the call must leave the document alone and not even make the engine
      // copy.
      EXPECT_EQ(doc->EngineTree, nullptr) << c.name;
      continue;
    }
    // Without an engine tree the current one is copied, old labels included.
    ASSERT_NE(doc->EngineTree, nullptr) << c.name;
    EXPECT_EQ(Meta(*doc, "structure_engine_cached"), "1") << c.name;
    EXPECT_EQ(Meta(*doc, "structure_pass_version"), "sp06") << c.name;
    EXPECT_EQ(doc->Tree->StructurePassVersion, "sp06") << c.name;
    // The working tree has to be a separate object, or the pass would write its labels into the
    // engine tree and the next rerun could not start from it.
    EXPECT_NE(doc->Tree.get(), doc->EngineTree.get()) << c.name;
    // The first call stored the current version, so a second one finds nothing to do.
    EXPECT_FALSE(EnsureStructureAnnotated(doc.get())) << c.name;
  }
}

TEST(EnsureStructure, StartsFromTheEngineTree) {
  auto doc = Doc("docx", {Para("p/0", "第一章 总则"), Para("p/1", "正文")});
  // The copy is taken before the old labels are set below, so only the working tree carries them.
  doc->EngineTree = CloneParseDocument(doc->Tree.get());
  // The cached tree carries labels of an older pass that this pass would not give.
  doc->Tree->Nodes[0]->HeadingState = "yes";
  doc->Tree->Nodes[0]->HeadingLevel = 2;
  doc->Tree->Nodes[0]->NodeType = kNodeHeading;
  doc->RawMetadata["structure_pass_version"] = "sp05";
  // The old "yes" at level 2 has to vanish; had the pass started from the working tree, it could
  // have survived into the outline.
  EXPECT_TRUE(EnsureStructureAnnotated(doc.get()));
  const ParseNode& n = NodeById(*doc, "p/0");
  EXPECT_EQ(n.HeadingState, "unknown");  // the numbered-line heuristic, from the untouched tree
  EXPECT_EQ(n.NodeType, "paragraph");
  // The key marks an engine tree copied from a labelled one; here a proper one was present, so it
  // must not be set.
  EXPECT_EQ(Meta(*doc, "structure_engine_cached"), "<absent>");
  // An "unknown" heading is not listed, so the count drops to 0.
  EXPECT_EQ(Meta(*doc, "outline_count"), "0");
}

TEST(StructurePass, ParsedDocumentFromJson) {
  const std::string text = R"({
    "plainText": "", "blocks": null, "rawMetadata": {"format_source": "pdf"}, "warnings": null,
    "parserName": "pdf-folioscan", "parseVersion": 14,
    "tree": {"parserVersion": "pdf-14", "warnings": ["reader note"], "nodes": [
      {"parseNodeId": "pdf/1/0", "nodeType": "paragraph", "depth": 0, "text": "目录",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 32, "posXPt": 250}},
      {"parseNodeId": "pdf/1/1", "nodeType": "paragraph", "depth": 0, "text": "第一章 总则........3",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 21, "posXPt": 72}},
      {"parseNodeId": "pdf/1/2", "nodeType": "paragraph", "depth": 0, "text": "一、投标须知........5",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 21, "posXPt": 72}},
      {"parseNodeId": "pdf/3/0", "nodeType": "paragraph", "depth": 0, "text": "第一章 总则", "pageLabel": "3",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 32, "bold": true, "posXPt": 200}},
      {"parseNodeId": "pdf/3/1", "nodeType": "paragraph", "depth": 0, "text": "一、投标须知", "pageLabel": "5",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 21, "posXPt": 72}},
      {"parseNodeId": "pdf/3/2", "nodeType": "paragraph", "depth": 0, "text": "本项目位于城区东侧。",
       "style": {"outlineLvl": -1, "numId": -1, "numILvl": -1, "fontSize": 21, "posXPt": 72}}
    ]}})";
  // The result holds a pointer to the document, which is why it is dereferenced twice below. The
  // null lists in the JSON have to be accepted as empty.
  auto decoded = DecodeParsedDocument(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
  ParsedDocument& doc = **decoded;
  StructureDiag diag = FinalizeParsedWithStructure(&doc);
  EXPECT_EQ(diag.Capability, "outline_toc");
  ASSERT_EQ(diag.Alignments.size(), 2u);
  EXPECT_EQ(diag.Alignments[0].HeadingNodeID, "pdf/3/0");
  EXPECT_EQ(diag.Alignments[0].Method, "page_text");
  // Page match, bold, already a heading, 16 points: 1 + 0.2 + 0.03 + 0.05 + 0.02.
  EXPECT_DOUBLE_EQ(diag.Alignments[0].Score, 1.3);
  // The second line is neither bold nor larger than the text around it; its title and the page
  // label "5" tie it to the TOC line.
  EXPECT_EQ(diag.Alignments[1].HeadingNodeID, "pdf/3/1");
  EXPECT_EQ(diag.Alignments[1].Level, 1);
  // The reader's warning was on the tree before the pass, and the pass appends its own after it.
  EXPECT_EQ(diag.Warnings.front(), "reader note");
  // The warning counts the catalog title and gives 2 of 3, while the rate below leaves it out and
  // gives 2 of 2.
  EXPECT_TRUE(HasWarning(diag.Warnings, "toc_align:2/3"));
  EXPECT_EQ(Meta(doc, "toc_align_rate"), "1.00");
  const ParseNode& medium = NodeById(doc, "pdf/3/1");
  EXPECT_EQ(medium.HeadingState, "yes");
  // The pass leaves this aligned line as a heading of high confidence, so it appears in the
  // outline next to the bold chapter title.
  EXPECT_EQ(medium.HeadingConfidence, "high");
  EXPECT_EQ(doc.Tree->Outline.size(), 2u);

  // The labelled document survives the cache form, and a reread needs no new pass.
  auto cached = DecodeParsedDocument(EncodeParsedDocument(*doc.PrepareForParseCache()));
  ASSERT_TRUE(cached.has_value()) << cached.error().Text();
  (*cached)->HydrateFromTreeCache();
  // The version key has to come through encoding and decoding; if it were lost, every read from
  // the cache would run the pass again.
  EXPECT_FALSE(EnsureStructureAnnotated(cached->get()));
  EXPECT_EQ((*cached)->Tree->Outline.size(), 2u);
}

}  // namespace
}  // namespace tendra::parse
