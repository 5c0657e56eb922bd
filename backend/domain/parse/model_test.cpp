/*
 * Checks the parse model from building trees to storing and reading them back. SampleTree and
 * SampleDoc supply a small document that has a merged table cell, field residue and text held only
 * as code points, and FullRecordsDoc supplies one with the stored records filled in. The first
 * tests cover node maps, plain text, cloning, the cache form and the engine snapshot. The later
 * ones cover the JSON form, where texts go through EncodeParsedDocument and DecodeParsedDocument.
 * Expected strings are compared exactly, so a change of the stored form or of the wording shows up
 * here.
 */
#include "backend/domain/parse/model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "backend/base/json_testing.h"
#include "backend/base/utf8.h"

namespace tendra::parse {
namespace {

// Fields other than the id, type and text keep their defaults, so callers retag the node
// afterwards when they need a heading or a table.
ParseNodePtr Para(std::string id, std::string text) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = std::move(id);
  n->NodeType = kNodeParagraph;
  n->Text = std::move(text);
  return n;
}

// A tree with a heading, a 2x2 table whose first cell spans two rows (the cell
// below continues the merge), and a paragraph holding only field residue.
ParseDocumentPtr SampleTree() {
  auto tree = std::make_shared<ParseDocument>();
  tree->ParserVersion = "test-1";
  auto h = Para("p/0", "第一章 总则");
  h->NodeType = kNodeHeading;
  h->HeadingLevel = 1;
  h->HeadingState = kLabelYes;
  // An unset outline level is -1, so 0 is a real level here and not a missing one.
  h->Style.OutlineLvl = 0;
  h->Style.FontSize = 32;
  h->Style.Bold = true;
  tree->Nodes.push_back(h);

  auto t = std::make_shared<ParseNode>();
  t->ParseNodeID = "t/0";
  t->NodeType = kNodeTable;
  // A table node that has table data must not show its own text; the plain text test searches for
  // these words to prove it.
  t->Text = "table text that flattening never shows";
  t->Table = std::make_shared<TableData>();
  t->Table->ColCount = 2;
  // Values go by position: id, row span, column span, continuation flag, children, row, column.
  // This cell spans 2 rows and 1 column and sits at row 0, column 0.
  TableCell merged{"t/0/r/0/c/0", 2, 1, false, {Para("t/0/r/0/c/0/p/0", "合并单元格")}, 0, 0};
  TableCell right{"t/0/r/0/c/1", 1, 1, false, {Para("t/0/r/0/c/1/p/0", "右上")}, 0, 1};
  // The continuation cell carries text of its own, so tests can tell that it is left out of the
  // plain text while its paragraph is still in the node map.
  TableCell cont{"t/0/r/1/c/0", 1, 1, true, {Para("t/0/r/1/c/0/p/0", "续行内容")}, 1, 0};
  TableCell empty{"t/0/r/1/c/1", 1, 1, false, {}, 1, 1};
  t->Table->Rows = {{merged, right}, {cont, empty}};
  tree->Nodes.push_back(t);

  tree->Nodes.push_back(Para("p/1", "PAGEREF _Toc123456 \\h"));
  auto runes = Para("p/2", "");
  // Text stays empty and the words exist only as code points, which the stored form does not
  // carry. The node is last in the tree, so its block is the last one too.
  runes->OriginRunes = U"  正文段落  ";
  tree->Nodes.push_back(runes);
  tree->Outline = {{"p/0", "第一章 总则", 1}};
  tree->StructureCapability = kCapabilityFull;
  // The map is not kept up to date by pushing nodes, so it is built once the tree is complete.
  tree->RebuildNodeMap();
  return tree;
}

// PlainText leaves out the table cells on purpose: the tree would give four lines and this has
// two, so a test can tell a kept text from one rebuilt out of the tree. Blocks come from the tree
// itself, which makes them the reference for hydration.
ParsedDocument SampleDoc() {
  ParsedDocument d;
  d.PlainText = "第一章 总则\n正文段落";
  d.RawMetadata = {{"format_source", "docx"}, {"block_count", "2"}};
  d.ParserName = "test-parser";
  d.ParseVersion = 3;
  d.Tree = SampleTree();
  d.Blocks = flattenParseDocument(d.Tree.get());
  return d;
}

// A label in the wrong case counts as set yet matches none of the three states, so "set" does not
// imply yes, no or unknown.
TEST(LabelState, TestsAreExactAndCaseSensitive) {
  EXPECT_TRUE(IsYes("yes"));
  EXPECT_TRUE(IsNo("no"));
  EXPECT_TRUE(IsUnknown("unknown"));
  EXPECT_FALSE(IsSet(""));
  EXPECT_TRUE(IsSet("Yes"));
  EXPECT_FALSE(IsYes("Yes") || IsNo("Yes") || IsUnknown("Yes"));
}

// A node without an id is not entered and its children are not visited, so "p/9" cannot be looked
// up although it is in the tree.
TEST(RebuildNodeMap, FindsCellParagraphsAndHidesSubtreesOfUnnamedNodes) {
  auto tree = SampleTree();
  EXPECT_TRUE(tree->NodeMap.count("t/0/r/0/c/0/p/0"));
  EXPECT_TRUE(tree->NodeMap.count("t/0/r/1/c/0/p/0")) << "continuation cells are mapped too";
  EXPECT_EQ(tree->NodeMap.at("p/0").get(), tree->Nodes[0].get());

  auto unnamed = Para("", "wrapper");
  unnamed->Children.push_back(Para("p/9", "hidden"));
  tree->Nodes.push_back(unnamed);
  // A null entry in the node list must be stepped over, since decoding can produce one.
  tree->Nodes.push_back(nullptr);
  // When two nodes share an id, the one reached later takes the entry: "p/0" moves from the
  // heading to this paragraph.
  auto dup = Para("p/0", "later duplicate");
  tree->Nodes.push_back(dup);
  tree->RebuildNodeMap();
  EXPECT_FALSE(tree->NodeMap.count("p/9"));
  EXPECT_FALSE(tree->NodeMap.count(""));
  EXPECT_EQ(tree->NodeMap.at("p/0"), dup);
}

// A map that already names every reached node is kept; any change of ids, of
// nodes or of stale entries rebuilds it.
TEST(RebuildNodeMap, KeepsACurrentMapAndRebuildsAStaleOne) {
  auto tree = SampleTree();
  // A copy of the map, so the comparisons below are not made against the object being rebuilt.
  const auto before = tree->NodeMap;
  tree->RebuildNodeMap();
  EXPECT_EQ(tree->NodeMap, before);

  // One entry is added and one removed, which leaves the size as it was; comparing sizes alone
  // would wrongly keep this map.
  tree->NodeMap["p/stale"] = tree->Nodes[0];
  tree->NodeMap.erase("p/0");
  tree->RebuildNodeMap();
  EXPECT_EQ(tree->NodeMap, before) << "a stale entry and a missing one are put right";

  // Renaming a node leaves the map with the same size and the same node, but under the old id.
  tree->Nodes[0]->ParseNodeID = "p/7";
  tree->RebuildNodeMap();
  EXPECT_FALSE(tree->NodeMap.count("p/0"));
  EXPECT_EQ(tree->NodeMap.at("p/7"), tree->Nodes[0]);

  // The same node reached twice, beside a stale entry that keeps the sizes equal.
  auto twice = Para("p/8", "twice");
  // Two visits meet a map of two entries, so counting visits against the size would find them
  // equal. The right map has one entry, because both visits give the same id.
  tree->Nodes = {twice, twice};
  tree->NodeMap = {{"p/8", twice}, {"p/old", twice}};
  tree->RebuildNodeMap();
  EXPECT_EQ(tree->NodeMap.size(), 1u);
  EXPECT_EQ(tree->NodeMap.at("p/8"), twice);
}

// Follows a document through the cache: blocks are dropped, the rest is encoded and decoded, and
// the blocks are made again from the tree.
TEST(ParseCache, CacheFormDropsBlocksAndHydratesBack) {
  ParsedDocument doc = SampleDoc();
  ASSERT_FALSE(doc.Blocks.empty());
  auto cached = doc.PrepareForParseCache();
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->Blocks.empty());
  EXPECT_EQ(cached->Tree, doc.Tree) << "the tree is shared, not copied";
  EXPECT_FALSE(doc.Blocks.empty()) << "the document passed in keeps its blocks";

  Json j = ToJson(*cached);
  // The key is written even without blocks, as null rather than as an empty list.
  ASSERT_TRUE(j.contains("blocks"));
  EXPECT_TRUE(j["blocks"].is_null());
  std::string text = EncodeParsedDocument(*cached);
  // Neither the map nor the code points are stored; the decoder rebuilds the map from the nodes.
  EXPECT_EQ(text.find("NodeMap"), std::string::npos);
  EXPECT_EQ(text.find("nodeMap"), std::string::npos);
  EXPECT_EQ(text.find("originRunes"), std::string::npos);
  // Key order of the record as stored.
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // Warnings are listed although there are none, while engineTree is absent because no snapshot
  // was taken.
  EXPECT_EQ(keys, (std::vector<std::string>{"plainText", "blocks", "rawMetadata", "warnings", "parserName",
                                            "parseVersion", "tree"}));

  auto back = DecodeParsedDocument(text);
  ASSERT_TRUE(back) << back.error().Text();
  ParsedDocument& got = **back;
  EXPECT_TRUE(got.Blocks.empty());
  EXPECT_EQ(got.RawMetadata, doc.RawMetadata);
  EXPECT_EQ(got.ParserName, "test-parser");
  EXPECT_EQ(got.ParseVersion, 3);
  ASSERT_TRUE(got.Tree);
  // Finding a cell paragraph right after decoding shows that the map was rebuilt without a call
  // from here.
  EXPECT_TRUE(got.Tree->NodeMap.count("t/0/r/0/c/1/p/0"));
  EXPECT_EQ(ToJson(*got.Tree), ToJson(*doc.Tree)) << "the tree survives the round trip";

  got.HydrateFromTreeCache();
  ASSERT_EQ(got.Blocks.size(), doc.Blocks.size());
  // Code points are not stored, so a node whose text lived only there comes back empty.
  doc.Blocks.back().Text.clear();
  // Blocks are compared through their JSON form, which also compares the styles they hold by
  // pointer by value.
  for (size_t i = 0; i < got.Blocks.size(); ++i) EXPECT_EQ(ToJson(got.Blocks[i]), ToJson(doc.Blocks[i])) << i;
  EXPECT_EQ(got.PlainText, doc.PlainText) << "a stored plain text stays";
}

TEST(ParseCache, HydrationFillsBlankPlainTextOnly) {
  ParsedDocument doc = SampleDoc();
  doc.Blocks.clear();
  // A space, an ideographic space and a newline: text made only of these counts as blank and is
  // replaced.
  doc.PlainText = " \u3000\n";
  doc.HydrateFromTreeCache();
  EXPECT_EQ(doc.PlainText, "第一章 总则\n合并单元格\n右上\n正文段落");
  // Six blocks against four lines of text: blocks and lines do not match one to one.
  EXPECT_EQ(doc.Blocks.size(), 6u);

  // Already with blocks: nothing changes.
  doc.PlainText = "";
  // The call above filled the blocks, so this one stops before it looks at the empty plain text.
  doc.HydrateFromTreeCache();
  EXPECT_EQ(doc.PlainText, "");
}

// The first pass has no tree at all, the second a tree without nodes; both leave the document as
// it was.
TEST(ParseCache, DocumentWithoutTreeOrNodesStaysWithoutBlocks) {
  for (bool withEmptyTree : {false, true}) {
    ParsedDocument doc;
    doc.PlainText = "";
    if (withEmptyTree) doc.Tree = std::make_shared<ParseDocument>();
    doc.HydrateFromTreeCache();
    EXPECT_TRUE(doc.Blocks.empty());
    EXPECT_EQ(doc.PlainText, "");
  }
}

TEST(PlainTextFromTree, SkipsContinuationCellsFieldResidueAndTableText) {
  EXPECT_EQ(PlainTextFromTree(nullptr), "");
  std::string text = PlainTextFromTree(SampleTree().get());
  EXPECT_EQ(text, "第一章 总则\n合并单元格\n右上\n正文段落");
  // The comparison above already excludes these two texts; the searches say which rule broke when
  // it fails.
  EXPECT_EQ(text.find("续行"), std::string::npos);
  EXPECT_EQ(text.find("table text"), std::string::npos);

  // A "table" node without table data is read as text; children follow their parent.
  ParseDocument tree;
  // The type says table but Table is null, so the node's text is used, with the blanks around it
  // trimmed.
  auto t = Para("t/1", " 表格文字 ");
  t->NodeType = kNodeTable;
  // A link to a contents anchor is reduced to its label: "[第二章](#_Toc99) 子节点" becomes "第二章 子节点".
  t->Children.push_back(Para("c", "[第二章](#_Toc99) 子节点"));
  tree.Nodes = {t};
  EXPECT_EQ(PlainTextFromTree(&tree), "表格文字\n第二章 子节点");
}

TEST(CloneParseDocument, IsDeepAndDropsOriginRunes) {
  EXPECT_EQ(CloneParseDocument(nullptr), nullptr);
  auto tree = SampleTree();
  auto copy = CloneParseDocument(tree.get());
  ASSERT_TRUE(copy);
  // Equal JSON does not prove equal code points, since those are not written; they are checked
  // separately below.
  EXPECT_EQ(ToJson(*copy), ToJson(*tree));
  EXPECT_NE(copy->Nodes[0].get(), tree->Nodes[0].get());
  // The copy's map must lead to the copy's own nodes, or an edit made through it would change the
  // source tree.
  EXPECT_EQ(copy->NodeMap.at("p/0").get(), copy->Nodes[0].get());
  // Index 3 is the paragraph whose text exists only as code points, so in the copy it has no text
  // left.
  EXPECT_TRUE(copy->Nodes[3]->OriginRunes.empty());
  copy->Nodes[0]->Text = "changed";
  EXPECT_EQ(tree->Nodes[0]->Text, "第一章 总则");
}

TEST(EngineTree, SnapshotAndRestore) {
  ParsedDocument doc = SampleDoc();
  doc.SnapshotEngineTree();
  ASSERT_TRUE(doc.EngineTree);
  EXPECT_NE(doc.EngineTree, doc.Tree);
  // Taking the snapshot also leaves a mark in the metadata.
  EXPECT_EQ(doc.RawMetadata.at("structure_engine_cached"), "1");
  auto first = doc.EngineTree;
  doc.SnapshotEngineTree();
  EXPECT_EQ(doc.EngineTree, first) << "an engine tree is taken once";

  // Changes the working tree only. The snapshot must keep "yes" for the restore to bring it back,
  // which fails if the two share nodes.
  doc.Tree->Nodes[0]->HeadingState = kLabelNo;
  ASSERT_TRUE(doc.RestoreTreeFromEngine());
  EXPECT_EQ(doc.Tree->Nodes[0]->HeadingState, kLabelYes);
  // After a restore the two are still separate trees, so the snapshot does not become the working
  // tree.
  EXPECT_NE(doc.Tree, doc.EngineTree);

  EXPECT_EQ(RestoreTreeFromEngine(nullptr).error().Text(), "parsed document is nil");
  ParsedDocument bare;
  EXPECT_EQ(bare.RestoreTreeFromEngine().error().Text(), "engine tree missing");
  // An engine tree without nodes is treated like none, so a restore cannot replace the working
  // tree with an empty one.
  bare.EngineTree = std::make_shared<ParseDocument>();
  EXPECT_EQ(bare.RestoreTreeFromEngine().error().Text(), "engine tree missing");
}

// Builds up the sources one at a time: nothing, metadata only, a blank tree value beside metadata,
// both set, both blank.
TEST(CapabilityOf, PrefersTreeThenMetadataThenLinear) {
  EXPECT_EQ(CapabilityOf(nullptr), "linear");
  ParsedDocument doc;
  EXPECT_EQ(CapabilityOf(&doc), "linear");
  doc.RawMetadata["structure_capability"] = "outline_toc";
  EXPECT_EQ(CapabilityOf(&doc), "outline_toc");
  doc.Tree = std::make_shared<ParseDocument>();
  // Whitespace counts as unset, so the metadata value still wins here.
  doc.Tree->StructureCapability = " \t";
  EXPECT_EQ(CapabilityOf(&doc), "outline_toc");
  doc.Tree->StructureCapability = "full";
  EXPECT_EQ(CapabilityOf(&doc), "full");
  doc.RawMetadata["structure_capability"] = "  ";
  doc.Tree->StructureCapability = "";
  EXPECT_EQ(CapabilityOf(&doc), "linear");
}

TEST(CapabilityUserNoteDetailed, Sentences) {
  struct Case {
    std::string cap;
    int64_t outline, toc, tables;
    std::string want;
  };
  // Counts matter only for "full". All three at -1 give the plain "complete" sentence, but -1, -1,
  // 0 already reads as nothing found. A zero outline or contents count is named as weak once
  // something else was found; a zero table count is not, as 3, 2, 0 shows. Names are
  // case-sensitive, so "Full" is undeclared.
  const Case cases[] = {
      {"full", -1, -1, -1, "本报告结构能力：完整（章节、目录、表格网格可用）"},
      {"full", 0, 0, 0, "本报告结构能力：已声明完整，但未检出章/目录/表"},
      {"full", 3, 2, 0, "本报告结构能力：可用（章节、目录）"},
      {"full", 5, 0, 2, "本报告结构能力：可用（章节、表格网格）；目录弱"},
      {"full", 0, 0, 4, "本报告结构能力：可用（表格网格）；章节弱、目录弱"},
      {"full", -1, -1, 0, "本报告结构能力：已声明完整，但未检出章/目录/表"},
      {"linear", 9, 9, 9, "本报告结构能力：线性文本；结构增强有限"},
      {"text_only", 0, 0, 0, "本报告结构能力：纯文本；建议另存为 DOCX 以获得完整结构"},
      {"outline_toc", 0, 0, 0, "本报告结构能力：有章节/目录；表格按段落呈现（无可靠表网格）"},
      {"Full", 1, 1, 1, "本报告结构能力：未声明"},
      {"", 1, 1, 1, "本报告结构能力：未声明"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CapabilityUserNoteDetailed(c.cap, c.outline, c.toc, c.tables), c.want)
        << c.cap << " " << c.outline << "," << c.toc << "," << c.tables;
}

TEST(BlockStyleFingerprint, Keys) {
  BlockStyle empty;
  // Parts are font, size with one decimal, bold, style name, role and three spacing values. A
  // missing name becomes "-", which keeps the number of parts the same.
  EXPECT_EQ(empty.Fingerprint(), "-|0.0|0|-|body|0|0|0");

  BlockStyle heading;
  // The blanks and capitals are there to be normalized: " SimHei " and "Heading1" become "simhei"
  // and "heading1".
  heading.FontFamily = " SimHei ";
  heading.FontSizePt = 16;
  heading.Bold = true;
  heading.StyleName = "Heading1";
  heading.HeadingLevel = 1;
  EXPECT_EQ(heading.Fingerprint(), "simhei|16.0|1|heading1|h1|0|0|0");

  BlockStyle cell;
  cell.IsTable = true;
  cell.TableCols = 3;
  cell.TableRows = 10;
  // Set to show that being a table outranks the heading level: the role is "table:3x10", columns
  // before rows, not "h2".
  cell.HeadingLevel = 2;
  cell.FontSizePt = 10.5;
  cell.LineSpacing = 1.5;
  // Spacing is rounded to whole numbers with halves going to the even one: 1.5 and 2.5 both give
  // 2, and 12.4 gives 12.
  cell.SpaceBefore = 2.5;
  cell.SpaceAfter = 12.4;
  EXPECT_EQ(cell.Fingerprint(), "-|10.5|0|-|table:3x10|2|2|12");

  BlockStyle footer = cell;
  footer.IsFooter = true;
  EXPECT_EQ(footer.Fingerprint(), "-|10.5|0|-|footer|2|2|12");
  // With both flags set the header wins over the footer, which in turn won over the table.
  footer.IsHeader = true;
  EXPECT_EQ(footer.Fingerprint(), "-|10.5|0|-|header|2|2|12");
}

TEST(PreviewText, CutsByRunes) {
  // Trimming comes before counting: seven characters shrink to three, which fit, so no ellipsis is
  // added.
  EXPECT_EQ(previewText("  abc  ", 3), "abc");
  EXPECT_EQ(previewText("abcdef", 4), "abcd\u2026");
  // The limit counts characters, not bytes, and the ellipsis comes on top of it. Each of these
  // characters takes three bytes in UTF-8, so a cut after two bytes would break the first one.
  EXPECT_EQ(previewText("第一章总则说明", 2), "第一\u2026");
  EXPECT_EQ(previewText("", 0), "");
}

TEST(ModelJson, OmitsEmptyMembersAndKeepsAlwaysWrittenOnes) {
  ParseNode n;
  n.ParseNodeID = "p/0";
  n.NodeType = kNodeParagraph;
  // The empty text is left out, but depth and the three style numbers are written at their
  // defaults, where -1 stands for unset and 0 would be a value.
  EXPECT_EQ(DumpJson(ToJson(n)),
            R"({"parseNodeId":"p/0","nodeType":"paragraph","depth":0,"style":{"outlineLvl":-1,"numId":-1,"numILvl":-1}})");

  Block b;
  b.Type = kBlockParagraph;
  b.Text = "x";
  EXPECT_EQ(DumpJson(ToJson(b)), R"({"type":"paragraph","text":"x","page":0,"index":0})");
  b.Style = std::make_shared<BlockStyle>();
  b.Style->FontSizePt = 12;
  b.Style->PosXPt = 56.75;
  EXPECT_EQ(DumpJson(ToJson(b)),
            R"({"type":"paragraph","text":"x","page":0,"index":0,"style":{"fontSizePt":12,"posXPt":56.75}})");

  TableData t;
  // An empty row list is written as null, not [] and not left out; the node list of an empty tree
  // below behaves the same.
  EXPECT_EQ(DumpJson(ToJson(t)), R"({"rows":null,"colCount":0,"tableOrd":0})");
  ImageAsset a;
  EXPECT_EQ(DumpJson(ToJson(a)), R"({"refId":""})");
  ParseDocument d;
  EXPECT_EQ(DumpJson(ToJson(d)), R"({"nodes":null})");
}

// Relies on Json keeping members in the order they were written; with sorted keys the order checks
// would mean nothing.
std::vector<std::string> Keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Every member set: each record writes all its keys, in field order, and reads
// back to the same form.
// A document with every member of every record set.
ParsedDocument FullRecordsDoc() {
  // The records here are filled by position, so a field added or moved in the model shifts the
  // values after it. The node and its inline item share this one image.
  auto img = std::make_shared<ImageData>(
      ImageData{"rId1", "c/1.png", 100, 200, "alt", true, "image/png", "image1.png", 1});
  auto node = std::make_shared<ParseNode>();
  *node = ParseNode{"p/0", kNodeParagraph, "t/0", {Para("p/0/c", "子")}, 1, U"", "正文",
                    {InlineItem{"image", "x", img, 2, true}}, StyleAnnotation{}, true, true, 1, 2, "high", true,
                    kLabelYes, kLabelNo, kLabelUnknown, kLabelYes, nullptr, img, 3, "iii"};
  // Replaces the default style passed in the list above; the table does the same for the null
  // pointer there.
  node->Style = StyleAnnotation{"Heading1", 0, 4, 1, 12, 6, 32, true, true, true, "center", "SimSun",
                                true, "_Toc1", "3", true, {"bm"}, "1.", 72.5, 700};
  node->Table = std::make_shared<TableData>(
      TableData{{{TableCell{"t/0/r/0/c/0", 1, 2, true, {Para("t/0/r/0/c/0/p/0", "格")}, 0, 0}}},
                2, {100, 200}, true, 1});
  ParseDocument tree;
  tree.DocHash = "h";
  tree.ParserVersion = "pdf-14";
  tree.MergeVersion = "m1";
  tree.Nodes = {node};
  tree.Images["rId1"] = std::make_shared<ImageAsset>(ImageAsset{"rId1", "image1.png", "c/1.png", 10});
  tree.Sections = {SectionInfo{"p/0", 11906, 16838}};
  tree.Outline = {OutlineEntry{"p/0", "总则", 1}};
  tree.TOCInfos = {TOCInfo{"p/0", "p/0", {TOCEntry{"p/0", "总则", 1, "_Toc1"}}}};
  tree.Warnings = {"w"};
  tree.StructureCapability = kCapabilityFull;
  tree.StructurePassVersion = "sp06";
  BlockStyle st{"SimHei", 16, true, "Heading1", 1, 1, 1.5, 6, 12, true, true, true, 3, 4, true, "_Toc1", "3", true,
                {"bm"}, 1, 1, "1.", true, 1, 2, 3, 1, 2, 2, 5, "rId1", "image1.png", 56.7, 700.25};
  Block b{"b0000", "p/0", kBlockHeading, "总则", 1, "i", 0, std::make_shared<BlockStyle>(st)};
  ParsedDocument doc;
  doc.PlainText = "总则";
  doc.Blocks = {b};
  doc.RawMetadata = {{"format_source", "pdf"}};
  doc.Warnings = {"w"};
  doc.ParserName = "pdf-folioscan";
  doc.ParseVersion = 14;
  // Copies the document record but shares its nodes, whereas the engine tree on the next line is a
  // deep clone. No map has been built for this tree.
  doc.Tree = std::make_shared<ParseDocument>(tree);
  doc.EngineTree = CloneParseDocument(&tree);
  return doc;
}

TEST(ModelJson, FullRecordsWriteEveryKeyInFieldOrder) {
  const ParsedDocument doc = FullRecordsDoc();
  const Json j = ToJson(doc);
  using V = std::vector<std::string>;
  // Each row takes one record out of the encoded document and lists its keys in the order
  // expected. A new stored field needs its key here and a value in FullRecordsDoc that is not
  // omitted.
  const struct {
    const char* what;
    Json got;
    V want;
  } cases[] = {
      {"ParsedDocument", j,
       V{"plainText", "blocks", "rawMetadata", "warnings", "parserName", "parseVersion", "tree", "engineTree"}},
      {"Block", j["blocks"][0], V{"blockId", "pathKey", "type", "text", "page", "pageLabel", "index", "style"}},
      {"BlockStyle", j["blocks"][0]["style"],
       V{"fontFamily", "fontSizePt", "bold", "styleName", "outlineLevel", "headingLevel", "lineSpacing",
         "spaceBefore", "spaceAfter", "isHeader", "isFooter", "isTable", "tableCols", "tableRows", "tocEntry",
         "tocTargetAnchor", "tocPageToken", "tocDotLeader", "bookmarkNames", "indentLevel", "listLevel",
         "listMarker", "tableCellMerged", "tableOrd", "tableRow", "tableCol", "tableCellPara", "tableColSpan",
         "tableRowSpan", "figureOrdinal", "imageRelId", "imageMediaName", "posXPt", "posYPt"}},
      {"ParseDocument", j["tree"],
       V{"docHash", "parserVersion", "mergeVersion", "nodes", "images", "sections", "outline", "tocInfos",
         "warnings", "structureCapability", "structurePassVersion"}},
      {"ParseNode", j["tree"]["nodes"][0],
       V{"parseNodeId", "nodeType", "parentId", "children", "depth", "text", "inlineItems", "style", "isEmpty",
         "isToc", "tocLevel", "headingLevel", "headingConfidence", "isFloating", "headingState", "tocState",
         "tableState", "hardBreak", "table", "image", "pageHint", "pageLabel"}},
      {"StyleAnnotation", j["tree"]["nodes"][0]["style"],
       V{"pStyle", "outlineLvl", "numId", "numILvl", "indentLeft", "indentFirst", "fontSize", "bold", "italic",
         "pageBreakBefore", "textAlign", "fontFamily", "tocEntry", "tocTargetAnchor", "tocPageToken",
         "tocDotLeader", "bookmarkNames", "listMarker", "posXPt", "posYPt"}},
      {"TableData", j["tree"]["nodes"][0]["table"], V{"rows", "colCount", "colWidths", "hasBorder", "tableOrd"}},
      {"TableCell", j["tree"]["nodes"][0]["table"]["rows"][0][0],
       V{"parseNodeId", "rowSpan", "colSpan", "isVMergeContinue", "children", "row", "col"}},
      {"ImageData", j["tree"]["nodes"][0]["image"],
       V{"refId", "cachePath", "widthEmu", "heightEmu", "altText", "isFloating", "mimeType", "mediaName",
         "ordinal"}},
      {"InlineItem", j["tree"]["nodes"][0]["inlineItems"][0], V{"type", "text", "image", "runIndex", "isFloating"}},
      {"ImageAsset", j["tree"]["images"]["rId1"], V{"refId", "fileName", "cachePath", "size"}},
      {"SectionInfo", j["tree"]["sections"][0], V{"startNodeId", "pageWidth", "pageHeight"}},
      {"OutlineEntry", j["tree"]["outline"][0], V{"parseNodeId", "title", "level"}},
      {"TOCInfo", j["tree"]["tocInfos"][0], V{"startParseNodeId", "endParseNodeId", "entries"}},
      {"TOCEntry", j["tree"]["tocInfos"][0]["entries"][0], V{"parseNodeId", "text", "level", "targetAnchor"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(c.got), c.want) << c.what;
  EXPECT_EQ(j["engineTree"], j["tree"]);
  EXPECT_EQ(DumpJson(j["blocks"][0]["style"]["fontSizePt"]), "16") << "integral floats carry no fraction";
  EXPECT_EQ(DumpJson(j["blocks"][0]["style"]["posYPt"]), "700.25");

  const std::string text = EncodeParsedDocument(doc);
  auto back = DecodeParsedDocument(text);
  ASSERT_TRUE(back) << back.error().Text();
  // Comparing the text again covers values as well as keys, since a member lost or altered in
  // decoding would change it.
  EXPECT_EQ(EncodeParsedDocument(**back), text);
}

TEST(ModelJson, BadInputGivesErrorsNotCrashes) {
  // Covers broken JSON, a top level that is not an object, and wrong types at various depths.
  // Among the page numbers, 1.5 is not whole, and 1e300 and 18446744073709551615 exceed a signed
  // 64-bit integer.
  const char* bad[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"plainText":5})",
      R"({"blocks":{}})",
      R"({"blocks":[{"page":"1"}]})",
      R"({"blocks":[{"page":1.5}]})",
      R"({"blocks":[{"page":1e300}]})",
      R"({"blocks":[{"page":18446744073709551615}]})",
      R"({"blocks":[{"style":{"bold":1}}]})",
      R"({"rawMetadata":{"a":1}})",
      R"({"rawMetadata":[]})",
      R"({"warnings":[1]})",
      R"({"tree":{"nodes":[{"children":[5]}]}})",
      R"({"tree":{"nodes":[{"table":{"rows":[[{"row":"x"}]]}}]}})",
      R"({"tree":{"nodes":[{"table":{"rows":[5]}}]}})",
      R"({"tree":{"images":[]}})",
      R"({"tree":{"tocInfos":[{"entries":[{"level":"1"}]}]}})",
      R"({"engineTree":{"nodes":7}})",
  };
  for (const char* text : bad) {
    // A text the direct read gives up on is tried again through the JSON tree, so an error here
    // means that both ways refused it.
    auto d = DecodeParsedDocument(text);
    EXPECT_FALSE(d) << text;
  }
}

// Every prefix of a stored document is damaged input: each must decode to an
// error (or, for the whole text, the document), never crash.
TEST(ModelJson, TruncatedStoredFormsFailCleanly) {
  ParsedDocument doc = SampleDoc();
  std::string text = EncodeParsedDocument(doc);
  // The longest prefix lacks only the final closing brace, and even that must be refused.
  for (size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(DecodeParsedDocument(text.substr(0, n))) << n;
  auto whole = DecodeParsedDocument(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(EncodeParsedDocument(**whole), text) << "the full form, blocks included, round-trips byte for byte";
}

// Damaged stored forms that are still JSON (a member's type changed, a bracket
// moved): decoding gives a document or an error, and whatever it gives can be
// hydrated and written again.
TEST(ModelJson, MutatedStoredFormsNeverCrash) {
  ParsedDocument doc = SampleDoc();
  // Puts a second tree into the text, so the edits can hit either one and the restore below has
  // something to work on.
  doc.SnapshotEngineTree();
  const std::string text = EncodeParsedDocument(doc);
  // JSON punctuation, digits and letters of its literals, so that edits tend to alter structure,
  // numbers and escapes.
  const std::string alphabet = "{}[]\",:-0123456789.etnul \\";
  // A fixed seed with plain remainders instead of library distributions repeats the same edits, so
  // a failing mutation can be reproduced.
  std::mt19937 rng(20240601);
  int decoded = 0;
  for (int i = 0; i < 800; ++i) {
    std::string m = text;
    // One to three edits, each replacing a single byte, so the length stays the same and a
    // multi-byte character may be split.
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) m[rng() % m.size()] = alphabet[rng() % alphabet.size()];
    auto d = DecodeParsedDocument(m);
    if (!d) continue;
    // The blocks are cleared next because hydration leaves a document that already has blocks
    // untouched, and the damaged tree would then not be walked.
    ++decoded;
    (*d)->Blocks.clear();
    (*d)->HydrateFromTreeCache();
    (void)PlainTextFromTree((*d)->Tree.get());
    (void)EncodeParsedDocument(*(*d)->PrepareForParseCache());
    (void)(*d)->RestoreTreeFromEngine();
  }
  EXPECT_GT(decoded, 0) << "some mutations (inside texts) still decode";
}

TEST(ModelJson, DeepNestingIsRefused) {
  std::string deep = R"({"tree":{"nodes":[)";
  // Twice the 200 levels of nodes the decoder accepts; as each level opens an object and an array,
  // the JSON itself nests about 800 deep.
  const int levels = 400;
  for (int i = 0; i < levels; ++i) deep += R"({"parseNodeId":"x","children":[)";
  for (int i = 0; i < levels; ++i) deep += "]}";
  deep += "]}}";
  EXPECT_FALSE(DecodeParsedDocument(deep));
}

TEST(ModelJson, AcceptsNullsAndIntegralFloats) {
  auto d = DecodeParsedDocument(
      R"({"plainText":null,"blocks":[{"type":"paragraph","text":"a","page":2.0,"index":0,"style":null}],)"
      R"("rawMetadata":{"k":"v"},"warnings":null,"parserName":"p","parseVersion":1,"unknown":[1,2],)"
      R"("tree":{"nodes":[null,{"parseNodeId":"p/0","nodeType":"paragraph","depth":0,"style":{"outlineLvl":0,"numId":-1,"numILvl":-1}}]}})");
  ASSERT_TRUE(d) << d.error().Text();
  // 2.0 is accepted for a whole-number field because it has no fraction, unlike the 1.5 refused
  // above.
  EXPECT_EQ((*d)->Blocks.at(0).Page, 2);
  EXPECT_FALSE((*d)->Blocks.at(0).Style);
  // A null node keeps its place in the list, so code walking the nodes must expect null entries.
  ASSERT_EQ((*d)->Tree->Nodes.size(), 2u);
  EXPECT_EQ((*d)->Tree->Nodes[0], nullptr);
  EXPECT_EQ((*d)->Tree->Nodes[1]->Style.OutlineLvl, 0);
  EXPECT_EQ(PlainTextFromTree((*d)->Tree.get()), "");
}

// Stored entries are read straight from their text; the document must be the
// one decoding ParseJson's tree gives, and every text that path refuses must
// still be refused with its error. Damaged forms (changed bytes, a member given
// twice, a bracket moved) are compared too.
TEST(ModelJson, DirectReadGivesTheDocumentTheTreeGives) {
  // Repeats the fallback half of DecodeParsedDocument, error prefix included, and must change
  // along with it for the comparison to hold.
  const auto viaTree = [](const std::string& text) -> Result<ParsedDocumentPtr> {
    auto j = ParseJson(text);
    if (!j) return WrapFail("decode parsed document", j.error());
    return ParsedDocumentFromJson(*j);
  };
  ParsedDocument sample = SampleDoc();
  sample.SnapshotEngineTree();
  // Three shapes: blocks with two trees, the filled-in records, and the cache form whose blocks
  // are null.
  std::vector<std::string> stored = {EncodeParsedDocument(sample), EncodeParsedDocument(FullRecordsDoc()),
                                     EncodeParsedDocument(*sample.PrepareForParseCache())};
  // Without this check the stored texts could all take the fallback, and the test would compare
  // the tree path with itself.
  for (const std::string& text : stored) EXPECT_TRUE(json::DecodeText<ParsedDocument>(text)) << text;

  std::vector<std::string> texts = stored;
  for (const std::string& text : stored) {
    // The seed grows with the list, which starts at three texts, so each stored form is damaged
    // differently. The loop runs over stored, so adding to texts does not disturb it.
    auto damaged = json::testing::DamagedForms(text, 600, static_cast<uint32_t>(20261228 + texts.size()));
    texts.insert(texts.end(), damaged.begin(), damaged.end());
  }
  // For repeated members both readers must agree on which value counts, including a tree that is
  // followed by null.
  texts.push_back(R"({"parserName":"a","parserName":"b"})");
  texts.push_back(R"({"tree":{"nodes":[]},"tree":null})");
  texts.push_back(R"({"rawMetadata":{"k":"1","k":"2"}})");
  texts.push_back(R"({"tree":{"images":{"r":null,"s":{"refId":"s","size":2.0}}}})");

  // The document's form, and the ids of both node maps.
  const auto show = [](const ParsedDocumentPtr& d) {
    // The encoded form leaves the maps out, so their ids are added; otherwise a map not rebuilt on
    // one path would go unnoticed.
    std::string out = EncodeParsedDocument(*d);
    for (const ParseDocumentPtr& tree : {d->Tree, d->EngineTree}) {
      out += tree ? "\nmap:" : "\nno tree";
      if (tree)
        for (const auto& [id, node] : tree->NodeMap) out += " " + id;
    }
    return out;
  };
  const int decoded = json::testing::ExpectSameDecoding(
      texts, [](const std::string& t) { return DecodeParsedDocument(t); }, viaTree, show);
  // The undamaged texts account for three, so a higher count means the comparison also reached
  // damaged or hand-written texts that decode.
  EXPECT_GT(decoded, static_cast<int>(stored.size())) << "some damaged forms still decode";
}

}  // namespace
}  // namespace tendra::parse
