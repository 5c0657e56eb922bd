/*
 * Exercises the parser registry with a fake parser, then the conversions between parse trees and
 * flat block lists. The registry cases follow a path through extension lookup to the parser's
 * document or wrapped error. The flattening cases build small trees by hand and check the order,
 * text, keys and styles of the resulting blocks. The last cases fill in missing path keys, turn
 * blocks into a tree and flatten that tree again. Each test builds its own registry, tree or
 * blocks, so the tests share no state and can run in any order.
 */
#include "backend/domain/parse/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tendra::parse {
namespace {

// A parser that records the path it was given and answers as told.
class FakeParser : public Parser {
 public:
  // With the default empty docName the returned document carries no parser name, which leaves the
  // registry to fill one in. A non-empty docName shows that a name set by the parser survives.
  FakeParser(std::string name, std::vector<std::string> formats, bool fail = false, std::string docName = "")
      : name_(std::move(name)), formats_(std::move(formats)), fail_(fail), docName_(std::move(docName)) {}
  std::string Name() const override { return name_; }
  Result<ParsedDocumentPtr> Parse(const CancelToken&, const std::string& path) const override {
    // Recorded before the failure check, so the path is available after a failed parse too.
    lastPath = path;
    if (fail_) return Fail("[ERR_FILE_CORRUPT] broken");
    auto d = std::make_shared<ParsedDocument>();
    d->ParserName = docName_;
    return d;
  }
  std::vector<std::string> SupportedFormats() const override { return formats_; }
  // Mutable because Parse is const and the registry holds its parsers as pointers to const. The
  // test reads it through its own shared pointer to the same object.
  mutable std::string lastPath;

 private:
  std::string name_;
  std::vector<std::string> formats_;
  bool fail_;
  std::string docName_;
};

TEST(NormalizeExt, Forms) {
  EXPECT_EQ(normalizeExt("DOC"), ".doc");
  EXPECT_EQ(normalizeExt(" .Docx "), ".docx");
  // Trimming comes before the dot is added, so blank input stays empty instead of turning into
  // ".".
  EXPECT_EQ(normalizeExt("  "), "");
  EXPECT_EQ(normalizeExt("."), ".");
}

TEST(Registry, PicksParserByExtension) {
  auto reg = NewRegistry();
  auto docx = std::make_shared<FakeParser>("docx-test", std::vector<std::string>{".docx"});
  // Registered as "DOC" and stored under ".doc", since formats go through the same normalisation
  // as lookups.
  auto doc = std::make_shared<FakeParser>("doc-test", std::vector<std::string>{"DOC"}, false, "doc-own-name");
  auto pdf = std::make_shared<FakeParser>("pdf-test", std::vector<std::string>{".pdf"}, true);
  reg->Register(docx);
  reg->Register(doc);
  reg->Register(pdf);
  // Must add nothing: the extension list below still holds just the three real entries.
  reg->Register(nullptr);

  for (const char* ext : {"DOC", ".doc", " doc "}) EXPECT_EQ(reg->ParserNameForExt(ext), "doc-test") << ext;
  EXPECT_EQ(reg->ParserNameForExt(".txt"), "");
  auto exts = reg->SupportedExtensions();
  // Sorted first because the registry promises no order for its extensions.
  std::sort(exts.begin(), exts.end());
  EXPECT_EQ(exts, (std::vector<std::string>{".doc", ".docx", ".pdf"}));

  // The directory has a dot as well. The scan runs backwards from the end and meets ".DOCX" first,
  // which is lower-cased for the lookup while the parser still receives the original spelling.
  auto r = reg->Parse({}, "/in/dir.v2/Bid Offer.DOCX");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->ParserName, "docx-test") << "an empty parser name is filled in";
  EXPECT_EQ(docx->lastPath, "/in/dir.v2/Bid Offer.DOCX") << "the path is passed unchanged";

  r = reg->Parse({}, "C:\\bids\\a.doc");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->ParserName, "doc-own-name") << "a parser's own name stays";

  r = reg->Parse({}, "x.pdf");
  ASSERT_FALSE(r);
  // Text() joins the context added by the registry with the parser's message, while Cause() keeps
  // the parser's error on its own.
  EXPECT_EQ(r.error().Text(), "parse with pdf-test: [ERR_FILE_CORRUPT] broken");
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Cause()->Text(), "[ERR_FILE_CORRUPT] broken");

  // A later registration for the same extension replaces the earlier one.
  reg->Register(std::make_shared<FakeParser>("docx-new", std::vector<std::string>{"docx"}));
  EXPECT_EQ(reg->ParserNameForExt("docx"), "docx-new");
}

TEST(Registry, ErrorTexts) {
  auto reg = NewRegistry();
  reg->Register(std::make_shared<FakeParser>("docx-test", std::vector<std::string>{".docx"}));
  struct Case {
    const char* path;
    const char* want;
  };
  // In the first two paths the backward scan stops at a separator before it reaches the folder's
  // dot, so there is no extension. "file. " yields ". ", which trims to "."; that is not empty, so
  // it counts as an unsupported format and not as a missing one. "archive.tar.GZ" uses the last
  // dot only.
  const Case cases[] = {
      {"/tmp/folder.docx/noext", "[ERR_UNSUPPORTED_FORMAT] 无法识别文件格式"},
      {"C:\\a.b\\file", "[ERR_UNSUPPORTED_FORMAT] 无法识别文件格式"},
      {"", "[ERR_UNSUPPORTED_FORMAT] 无法识别文件格式"},
      {"file. ", "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: ."},
      {"name.", "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: ."},
      {"notes.txt", "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .txt"},
      {"archive.tar.GZ", "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .gz"},
  };
  for (const auto& c : cases) {
    auto r = reg->Parse({}, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text(), c.want) << c.path;
  }
}

// ---- flattening ---------------------------------------------------------------------

ParseNodePtr Node(std::string id, std::string type, std::string text) {
  // Table, Image and Style keep their defaults, so a test sets just the fields it is about.
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = std::move(id);
  n->NodeType = std::move(type);
  n->Text = std::move(text);
  return n;
}

TEST(Flatten, TablesMergesPlaceholdersAndNestedTables) {
  ParseDocument tree;
  auto table = Node("t/0", kNodeTable, "");
  table->Table = std::make_shared<TableData>();
  table->Table->ColCount = 2;
  table->Table->TableOrd = 0;
  auto nested = Node("t/1", kNodeTable, "");
  nested->Table = std::make_shared<TableData>();
  nested->Table->ColCount = 1;
  nested->Table->TableOrd = 1;
  // The key says table 1 although the node sits inside a cell of table 0; its block must keep this
  // key.
  nested->Table->Rows = {{TableCell{"t/1/r/0/c/0", 1, 1, false, {Node("t/1/r/0/c/0/p/0", kNodeParagraph, "内")}, 0, 0}}};
  // The first cell spans two rows, has a column span of 0 and holds a null node between its
  // paragraphs. The cell flagged true gives no block, so "续" must not appear in the output. The
  // last cell has neither key nor content, so its placeholder key is built from table, row and
  // column: "t/0/r/1/c/1/p/0".
  table->Table->Rows = {
      {TableCell{"t/0/r/0/c/0", 2, 0, false,
                 {Node("t/0/r/0/c/0/p/0", kNodeParagraph, "甲"), nullptr, Node("t/0/r/0/c/0/p/1", kNodeParagraph, "乙")},
                 0, 0},
       TableCell{"t/0/r/0/c/1", 1, 1, false, {nested}, 0, 1}},
      {TableCell{"t/0/r/1/c/0", 1, 1, true, {Node("x", kNodeParagraph, "续")}, 1, 0},
       TableCell{"", 1, 1, false, {}, 1, 1}},
  };
  // The null node and the table node without table data give no blocks. Six remain: one paragraph,
  // two from the first cell, one from the nested table and two placeholders.
  tree.Nodes = {Node("p/0", kNodeParagraph, "前"), nullptr, Node("t/9", kNodeTable, "no data"), table};

  auto blocks = flattenParseDocument(&tree);
  ASSERT_EQ(blocks.size(), 6u);
  std::vector<std::string> ids, keys, texts;
  for (const auto& b : blocks) {
    ids.push_back(b.BlockID);
    keys.push_back(b.PathKey);
    texts.push_back(b.Text);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"b0000", "b0001", "b0002", "b0003", "b0004", "b0005"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"前", "甲", "乙", "内", " ", " "}));
  EXPECT_EQ(keys, (std::vector<std::string>{"p/0", "t/0/r/0/c/0/p/0", "t/0/r/0/c/0/p/1", "t/1/r/0/c/0/p/0",
                                            "t/0/r/0/c/1", "t/0/r/1/c/1/p/0"}));
  const BlockStyle& merged = *blocks[2].Style;
  EXPECT_EQ(blocks[2].Type, "table");
  EXPECT_TRUE(merged.IsTable);
  EXPECT_EQ(merged.TableRowSpan, 2);
  EXPECT_EQ(merged.TableColSpan, 1) << "a span below 1 is raised to 1";
  EXPECT_TRUE(merged.TableCellMerged);
  // The null node is not counted: "乙" is third in the cell's list but has paragraph number 1.
  EXPECT_EQ(merged.TableCellPara, 1);
  EXPECT_EQ(merged.TableRows, 2);
  EXPECT_EQ(merged.TableCols, 2);
  const BlockStyle& inner = *blocks[3].Style;
  EXPECT_EQ(inner.TableOrd, 1) << "a nested table's blocks belong to the nested table";
  EXPECT_EQ(inner.TableCols, 1);
  // The cell holding only a nested table still gets its placeholder, after the nested blocks.
  EXPECT_EQ(blocks[4].Style->TableCellPara, 0);
  EXPECT_EQ(blocks[4].Style->TableCol, 1);
  EXPECT_FALSE(blocks[4].Style->TableCellMerged);
  EXPECT_EQ(blocks[5].Index, 5);
  EXPECT_EQ(blocks[5].Page, 0);
}

TEST(Flatten, BlockFromNodeTypesAndStyles) {
  // The TOC flag wins over the heading level: the block is a plain paragraph with level 0 although
  // the node says 2.
  auto toc = Node("p/1", kNodeTOC, "第一章 ……1");
  toc->HeadingLevel = 2;
  toc->IsTOC = true;
  auto heading = Node("p/2", kNodeParagraph, "");
  // The node's Text is empty, so the block's text has to come from these runes.
  heading->OriginRunes = U"总则";
  heading->HeadingLevel = 2;
  heading->PageHint = 4;
  auto outlined = Node("p/3", kNodeParagraph, "说明");
  // Outline levels count from 0 and heading levels from 1, so 0 here gives heading level 1. The
  // block type still stays "paragraph".
  outlined->Style.OutlineLvl = 0;
  auto list = Node("p/4", kNodeList, "一、");
  list->Style.NumILvl = 1;
  // Node font sizes are in half-points: 21 becomes 10.5 pt.
  list->Style.FontSize = 21;
  list->Style.BookmarkNames = {"_Toc1"};
  list->Style.PStyle = "ListPara";
  auto image = Node("p/5", kNodeImage, "");
  image->Image = std::make_shared<ImageData>();
  image->Image->RefID = "rId7";
  image->Image->MediaName = "image1.png";
  image->Image->Ordinal = 3;

  Block b = blockFromNode(*toc, 0);
  EXPECT_EQ(b.Type, "paragraph");
  EXPECT_TRUE(b.Style->TOCEntry);
  EXPECT_EQ(b.Style->HeadingLevel, 0);

  b = blockFromNode(*heading, 1);
  EXPECT_EQ(b.Type, "heading");
  EXPECT_EQ(b.Text, "总则");
  EXPECT_EQ(b.Style->HeadingLevel, 2);
  EXPECT_EQ(b.Style->OutlineLevel, 1);
  EXPECT_EQ(b.Page, 4);

  b = blockFromNode(*outlined, 2);
  EXPECT_EQ(b.Type, "paragraph");
  EXPECT_EQ(b.Style->HeadingLevel, 1);
  EXPECT_EQ(b.Style->OutlineLevel, 0);

  b = blockFromNode(*list, 3);
  EXPECT_EQ(b.Type, "list");
  EXPECT_EQ(b.Style->ListLevel, 1);
  EXPECT_EQ(b.Style->IndentLevel, 1);
  EXPECT_DOUBLE_EQ(b.Style->FontSizePt, 10.5);
  EXPECT_EQ(b.Style->BookmarkNames, (std::vector<std::string>{"_Toc1"}));
  EXPECT_EQ(b.Style->StyleName, "ListPara");
  EXPECT_EQ(b.Style->HeadingLevel, 0);

  // Block ids are padded to four digits but not cut to them, so index 10000 gives five.
  b = blockFromNode(*image, 10000);
  EXPECT_EQ(b.Type, "figure");
  EXPECT_EQ(b.BlockID, "b10000");
  EXPECT_EQ(b.Style->ImageRelID, "rId7");
  EXPECT_EQ(b.Style->ImageMediaName, "image1.png");
  EXPECT_EQ(b.Style->FigureOrdinal, 3);
}

TEST(PathKeys, EnsureBlockPathKeys) {
  // Builds fresh blocks for each case, because EnsureBlockPathKeys writes the keys in place and
  // leaves keyed blocks alone.
  auto make = [] {
    std::vector<Block> blocks(4);
    blocks[0].Type = kBlockParagraph;
    blocks[1].Type = kBlockTable;
    blocks[1].Style = std::make_shared<BlockStyle>();
    blocks[1].Style->IsTable = true;
    blocks[1].Style->TableOrd = 2;
    blocks[1].Style->TableRow = 1;
    blocks[1].Style->TableCol = 3;
    blocks[1].Style->TableCellPara = 0;
    blocks[1].Page = 0;
    blocks[2].Type = kBlockHeading;
    blocks[2].Page = 7;
    blocks[3].Type = kBlockTable;
    blocks[3].BlockID = "b0003";
    return blocks;
  };
  struct Case {
    const char* format;
    std::vector<std::string> want;
  };
  // For "docx", non-table blocks share one counter, so the heading after the table is "p/1"; a
  // table block without style falls back to its block id. "doc" numbers by list position, and
  // "pdf" adds the page, with 0 raised to 1. The format is matched by exact case, so "DOC" gets
  // the "docx" keys.
  const Case cases[] = {
      {"docx", {"p/0", "t/2/r/1/c/3/p/0", "p/1", "b/b0003"}},
      {"doc", {"doc/0", "doc/1", "doc/2", "doc/3"}},
      {"pdf", {"pdf/1/0", "pdf/1/1", "pdf/7/2", "pdf/1/3"}},
      {"DOC", {"p/0", "t/2/r/1/c/3/p/0", "p/1", "b/b0003"}},
  };
  for (const auto& c : cases) {
    auto blocks = make();
    EnsureBlockPathKeys(blocks, c.format);
    std::vector<std::string> got;
    for (const auto& b : blocks) got.push_back(b.PathKey);
    EXPECT_EQ(got, c.want) << c.format;
  }

  // Keyed non-table blocks count toward "p/%d"; keyed blocks are left alone;
  // a table block without style or id stays keyless.
  std::vector<Block> mixed(4);
  mixed[0].PathKey = "p/40";
  mixed[1].Type = kBlockParagraph;
  mixed[2].Type = kBlockTable;
  // A blank key counts as missing. With "p/40" counted as 0 and the next paragraph as 1, this
  // block becomes "p/2".
  mixed[3].PathKey = "  ";
  EnsureBlockPathKeys(mixed, "docx");
  EXPECT_EQ(mixed[0].PathKey, "p/40");
  EXPECT_EQ(mixed[1].PathKey, "p/1");
  EXPECT_EQ(mixed[2].PathKey, "");
  EXPECT_EQ(mixed[3].PathKey, "p/2");
}

TEST(PathKeys, FromPDF) {
  // The page is raised to at least 1 and the ordinal to at least 0.
  EXPECT_EQ(PathKeyFromPDF(0, -3), "pdf/1/0");
  EXPECT_EQ(PathKeyFromPDF(5, 17), "pdf/5/17");
}

TEST(BlocksToParseDocument, FlatTreeAndBack) {
  std::vector<Block> blocks(5);
  // The spaces around the key are trimmed before it becomes the node id.
  blocks[0] = Block{"b0000", " pdf/1/0 ", kBlockHeading, "第一章", 1, "i", 0, std::make_shared<BlockStyle>()};
  blocks[0].Style->HeadingLevel = 1;
  blocks[0].Style->OutlineLevel = 0;
  // Doubled to half-points and cut to a whole number: 15.75 gives 31.5, then 31. The x position is
  // cut the same way, 72.9 to 72.
  blocks[0].Style->FontSizePt = 15.75;
  blocks[0].Style->PosXPt = 72.9;
  blocks[0].Style->Bold = true;
  blocks[1] = Block{"b0001", "pdf/1/1", kBlockParagraph, "目录……3", 1, "", 1, std::make_shared<BlockStyle>()};
  blocks[1].Style->TOCEntry = true;
  blocks[1].Style->OutlineLevel = 2;
  blocks[2] = Block{"b0002", "", kBlockParagraph, "no key", 1, "", 2, nullptr};
  blocks[3] = Block{"b0003", "pdf/2/0", kBlockTable, "表格行", 2, "", 3, nullptr};
  blocks[4] = Block{"b0004", "pdf/2/1", kBlockFigure, "", 2, "", 4, nullptr};

  auto tree = BlocksToParseDocument(blocks, "pdf-14");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->ParserVersion, "pdf-14");
  ASSERT_EQ(tree->Nodes.size(), 4u) << "a block without a key is left out";
  const ParseNode& h = *tree->Nodes[0];
  EXPECT_EQ(h.ParseNodeID, "pdf/1/0");
  EXPECT_EQ(h.NodeType, "heading");
  EXPECT_EQ(h.Style.FontSize, 31);
  EXPECT_EQ(h.Style.IndentLeft, 72);
  EXPECT_EQ(h.Style.OutlineLvl, -1) << "an outline level of 0 leaves -1";
  EXPECT_EQ(h.HeadingLevel, 1);
  EXPECT_EQ(h.PageLabel, "i");
  EXPECT_EQ(h.OriginRunes, U"第一章");
  const ParseNode& toc = *tree->Nodes[1];
  EXPECT_EQ(toc.NodeType, "toc");
  EXPECT_TRUE(toc.IsTOC);
  EXPECT_EQ(toc.Style.OutlineLvl, 2);
  // The keyless block is gone, so node 2 comes from block 3.
  EXPECT_EQ(tree->Nodes[2]->NodeType, "table");
  EXPECT_EQ(tree->Nodes[2]->Style.NumID, -1);
  EXPECT_EQ(tree->Nodes[3]->NodeType, "image");
  EXPECT_EQ(tree->NodeMap.size(), 4u);

  // Table nodes without table data give no block when flattened again, while
  // the plain text still takes their text.
  auto again = flattenParseDocument(tree.get());
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].Type, "heading");
  EXPECT_EQ(again[1].Type, "paragraph");
  EXPECT_EQ(again[2].Type, "figure");
  // The figure has no text and adds no line, not even a trailing line break.
  EXPECT_EQ(PlainTextFromTree(tree.get()), "第一章\n目录……3\n表格行");
}

}  // namespace
}  // namespace tendra::parse
