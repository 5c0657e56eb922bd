/*
 * Turns a parse-node tree into a flat list of text pages and later ties paragraphs back to tables
 * and contents regions. The walk goes from WalkNode to WalkTable or walkTextTreeNode with one
 * shared counter that supplies ordinals and fallback ids. Grids leave the walk with ParaIndex -1
 * and are filled once paragraphs have their Index; contents blocks likewise copy Index and
 * TocTargetNormID, so both must be set before attaching. The lift builds a tree from blocks or
 * plain text on a working copy and writes to the document after the last failure exit.
 */
#include "backend/domain/normalize/tree_walk.h"

#include <fmt/format.h>

#include <unordered_map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/engine/clean.h"
#include "backend/domain/normalize/block_filter.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/normalize/line_merge.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

// Steps by the decoded width rather than by byte, so multi-byte characters are judged whole. Text
// made of signs and blanks, or empty text, gives false, and walkTextTreeNode then drops the node.
bool HoldsLetterOrDigit(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, pos);
    if (unicode::IsLetter(d.rune) || unicode::IsDecimalDigit(d.rune)) return true;
    pos += d.width;
  }
  return false;
}

using parse::ParseNode;
using parse::TableCell;
using parse::TableData;

std::string Trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsTableBlockType(std::string_view blockType, bool trim) {
  std::string_view t = trim ? text::TrimSpace(blockType) : blockType;
  return text::AsciiLower(t) == "table";
}

// Fallback key for a cell without a ParseNodeID, with paragraph part 0: table 2, row 1, column 1
// gives "t/2/r/1/c/1/p/0". Placeholder pages and grid snapshots both use it, so the two keep
// matching.
std::string CellPathKey(int64_t tableOrd, int64_t row, int64_t col) {
  return fmt::format("t/{}/r/{}/c/{}/p/{}", tableOrd, row, col, 0);
}

// The TOC mark of a node: its TOC label decides when set.
bool TocHintFromParseNode(const ParseNode& node) {
  // A set label that is not yes gives false here even when IsTOC is true. walkTextTreeNode looks
  // at the raw marks again afterwards, so such a node still becomes a contents page.
  if (parse::IsSet(node.TOCState)) return parse::IsYes(node.TOCState);
  return node.IsTOC || node.NodeType == parse::kNodeTOC || node.Style.TOCEntry;
}

bool NodeHardBreakYes(const ParseNode& node) {
  return parse::IsYes(node.HardBreak) || parse::IsYes(node.HeadingState) || parse::IsYes(node.TOCState);
}

int IndentFromNodeStyle(const ParseNode& node) {
  return node.Style.NumILvl < 0 ? 0 : static_cast<int>(node.Style.NumILvl);
}

std::string BlockTypeFromParseNode(const ParseNode& node) {
  // The order decides when several marks are present: an image with heading level 2 is a "figure",
  // not a heading. HeadingState is not read here, so a paragraph labelled as heading but without a
  // level is still a "paragraph"; headingFromParseNode settles that part.
  if (TocHintFromParseNode(node)) return "toc";
  if (node.NodeType == parse::kNodeList) return "list";
  if (node.NodeType == parse::kNodeImage) return "figure";
  if (node.NodeType == parse::kNodeHeading) return "heading";
  return node.HeadingLevel > 0 ? "heading" : "paragraph";
}

int AtLeastOne(int64_t v) { return v < 1 ? 1 : static_cast<int>(v); }

std::vector<TextPage> WalkTable(const ParseNode& node, int& walkCounter, int nesting);

std::vector<TextPage> WalkNode(const ParseNode* node, int& walkCounter, int nesting) {
  if (node == nullptr) return {};
  if (node->NodeType == parse::kNodeTable) return WalkTable(*node, walkCounter, nesting);
  std::vector<TextPage> out;
  if (auto page = walkTextTreeNode(*node, walkCounter)) out.push_back(std::move(*page));
  return out;
}

// Pages come out in row and cell order, with the pages of a nested table placed where that table
// stands among its cell's children. The counter runs on through nested tables, which keeps
// generated ids distinct within one walk.
std::vector<TextPage> WalkTable(const ParseNode& node, int& walkCounter, int nesting) {
  std::vector<TextPage> out;
  const TableData* table = node.Table.get();
  // The outermost table has depth 0, so depths 0 to 64 are read and a table at depth 65 gives
  // nothing. This bounds the recursion.
  if (table == nullptr || nesting > kMaxTableNesting) return out;
  std::shared_ptr<TableGridSnapshot> grid = buildTableGridSnapshot(table);
  bool gridGiven = false;
  const int rowCount = static_cast<int>(table->Rows.size());
  for (const auto& row : table->Rows) {
    for (const TableCell& cell : row) {
      // The cell that starts the merge covers this place through its RowSpan, so leftover text in
      // a continuation is not read and no placeholder is made.
      if (cell.IsVMergeContinue) continue;
      const int colSpan = AtLeastOne(cell.ColSpan);
      const int rowSpan = AtLeastOne(cell.RowSpan);
      auto setTableFields = [&](TextPage& p, int cellPara) {
        p.BlockType = "table";
        p.TableCols = static_cast<int>(table->ColCount);
        p.TableRows = rowCount;
        p.TableOrd = static_cast<int>(table->TableOrd);
        p.TableRow = static_cast<int>(cell.Row);
        p.TableCol = static_cast<int>(cell.Col);
        p.TableCellPara = cellPara;
        p.TableColSpan = colSpan;
        p.TableRowSpan = rowSpan;
      };
      // Counts pages made, not children seen, so a blank child leaves no gap in TableCellPara. The
      // first text page of a cell thus has number 0, which the coordinate lookup in
      // resolveTableCellParaIndex relies on.
      int textPages = 0;
      for (const auto& child : cell.Children) {
        if (!child) continue;
        if (child->NodeType == parse::kNodeTable) {
          // Nested pages keep the table fields and grid of their own table. They do not raise
          // textPages, so a cell that holds nothing but a table still gets a placeholder, after
          // the nested pages.
          auto nested = WalkTable(*child, walkCounter, nesting + 1);
          for (auto& p : nested) out.push_back(std::move(p));
          continue;
        }
        auto page = walkTextTreeNode(*child, walkCounter);
        if (!page) continue;
        setTableFields(*page, textPages);
        page->TableCellMerged = colSpan > 1 || rowSpan > 1;
        // gridGiven changes just for pages of this table's own cells, so a nested table coming
        // first does not use up the outer grid.
        if (!gridGiven && textPages == 0) {
          page->TableGrid = grid;
          gridGiven = true;
        }
        out.push_back(std::move(*page));
        ++textPages;
      }
      if (textPages > 0) continue;
      // An empty cell still holds its place, so the grid and the row views see it.
      TextPage placeholder;
      placeholder.Text = " ";
      placeholder.RawText = " ";
      std::string id = Trimmed(cell.ParseNodeID);
      if (id.empty()) id = CellPathKey(table->TableOrd, cell.Row, cell.Col);
      placeholder.BlockID = id;
      placeholder.SourceParseBlockID = id;
      placeholder.PathKey = id;
      setTableFields(placeholder, 0);
      placeholder.TableCellMerged = false;
      if (!gridGiven) {
        placeholder.TableGrid = grid;
        gridGiven = true;
      }
      // The placeholder uses up a number though its PhysicalOrdinal is left at the default. After
      // four text pages p/0 to p/3 and one empty cell, the next node without an id is named p/5.
      ++walkCounter;
      out.push_back(std::move(placeholder));
    }
  }
  return out;
}

}  // namespace

std::string paragraphLookupKey(const Paragraph& p) {
  std::string k = Trimmed(p.ParseNodeID);
  return k.empty() ? Trimmed(p.PathKey) : k;
}

std::vector<TextPage> CollectTextPagesFromTree(const parse::ParseDocument* tree) {
  std::vector<TextPage> pages;
  if (tree == nullptr || tree->Nodes.empty()) return pages;
  int walkCounter = 0;
  for (const auto& node : tree->Nodes) {
    if (!node) continue;
    auto part = WalkNode(node.get(), walkCounter, 0);
    for (auto& p : part) pages.push_back(std::move(p));
  }
  return pages;
}

std::vector<TextPage> walkTreeNode(const parse::ParseNode* node, int& walkCounter) {
  return WalkNode(node, walkCounter, 0);
}

std::vector<TextPage> walkTableTreeNode(const parse::ParseNode& node, int& walkCounter) {
  return WalkTable(node, walkCounter, 0);
}

std::optional<TextPage> walkTextTreeNode(const parse::ParseNode& node, int& walkCounter) {
  std::string nodeText = Trimmed(node.Text);
  if (nodeText.empty() && !node.OriginRunes.empty()) nodeText = Trimmed(utf8::FromRunes(node.OriginRunes));
  if (nodeText.empty()) return std::nullopt;
  // Stripped once: field junk is what keeps no letter or digit once stripped.
  std::string stripped = parse::StripWordFieldJunk(nodeText);
  if (!HoldsLetterOrDigit(stripped)) return std::nullopt;

  const std::string firstType = BlockTypeFromParseNode(node);
  auto [isHeading, headingLevel] = headingFromParseNode(node, firstType);

  // Only the display form and its map are kept: the compare form a full
  // segment also builds would be a second cleaning pass thrown away.
  engine::CleanResult display = engine::CleanDisplay(stripped);
  // Up to here the counter is untouched, so dropped nodes leave no gap in ordinals or generated
  // ids.
  if (display.text.empty()) return std::nullopt;

  // Wider than TocHintFromParseNode: the raw marks and an id starting "toc/" count even against a
  // label of no. With IsTOC true and the label no, the page is still "toc".
  const bool tocHint = TocHintFromParseNode(node) || node.IsTOC || node.NodeType == parse::kNodeTOC ||
                       node.Style.TOCEntry || StartsWith(node.ParseNodeID, "toc/");

  std::string id = Trimmed(node.ParseNodeID);
  if (id.empty()) id = fmt::format("p/{}", walkCounter);
  const int ordinal = walkCounter;
  ++walkCounter;

  TextPage page;
  page.Text = std::move(display.text);
  page.RawText = std::move(nodeText);
  page.Page = static_cast<int>(node.PageHint);
  page.PageLabel = node.PageLabel;
  page.BlockID = id;
  page.SourceParseBlockID = id;
  page.PathKey = id;
  page.PhysicalOrdinal = ordinal;
  page.BlockType = tocHint ? "toc" : firstType;
  page.IsHeading = tocHint ? false : isHeading;
  page.HeadingLevel = tocHint ? 0 : headingLevel;
  page.TocHint = tocHint;
  page.FontFamily = node.Style.FontFamily;
  page.ListMarker = node.Style.ListMarker;
  page.TOCTargetAnchor = node.Style.TOCTargetAnchor;
  page.IndentLevel = IndentFromNodeStyle(node);
  page.DisplayMap = std::move(display).Map();
  // Reads the final IsHeading, so it has to follow the assignment above. It adds headings found by
  // level alone, which NodeHardBreakYes does not see because it looks at labels.
  page.HardBreak = NodeHardBreakYes(node) || tocHint || page.IsHeading;
  // The picture a node holds keeps its place: image matches find their paragraph
  // by this ordinal.
  if (node.Image) {
    page.FigureOrdinal = static_cast<int>(node.Image->Ordinal);
    page.ImageRelID = node.Image->RefID;
    page.ImageMediaName = node.Image->MediaName;
  }
  return page;
}

std::pair<bool, int> headingFromParseNode(const parse::ParseNode& node, std::string_view blockType) {
  if (blockType == "toc" || blockType == "figure") return {false, 0};
  // Without a label the level decides: the node's own first, then the outline level, which counts
  // from zero, so outline 1 gives level 2. A "heading" block with neither becomes level 1.
  if (!parse::IsSet(node.HeadingState)) {
    int64_t level = node.HeadingLevel;
    if (level < 1 && node.Style.OutlineLvl >= 0) level = node.Style.OutlineLvl + 1;
    if (blockType == "heading" && level < 1) level = 1;
    return {level > 0, static_cast<int>(level)};
  }
  // A set label overrides levels: yes gives at least level 1 without asking the outline, and
  // otherwise a node with level 2 is still no heading.
  if (parse::IsYes(node.HeadingState)) return {true, AtLeastOne(node.HeadingLevel)};
  return {false, 0};
}

std::shared_ptr<TableGridSnapshot> buildTableGridSnapshot(const parse::TableData* table) {
  if (table == nullptr) return nullptr;
  auto grid = std::make_shared<TableGridSnapshot>();
  grid->TableOrd = static_cast<int>(table->TableOrd);
  grid->ColCount = static_cast<int>(table->ColCount);
  for (const auto& row : table->Rows) {
    std::vector<TableCellSnapshot> cells;
    for (const TableCell& cell : row) {
      if (cell.IsVMergeContinue) continue;
      TableCellSnapshot snap;
      snap.Row = static_cast<int>(cell.Row);
      snap.Col = static_cast<int>(cell.Col);
      snap.ColSpan = AtLeastOne(cell.ColSpan);
      snap.RowSpan = AtLeastOne(cell.RowSpan);
      snap.PathKey = Trimmed(cell.ParseNodeID);
      if (snap.PathKey.empty()) snap.PathKey = CellPathKey(table->TableOrd, cell.Row, cell.Col);
      snap.TextPreview = cellTextPreview(cell);
      snap.ParaIndex = -1;
      cells.push_back(std::move(snap));
    }
    // A row of nothing but continuations is dropped, so a position in Rows need not equal the
    // table row; use the Row and Col stored in the cell.
    if (!cells.empty()) grid->Rows.push_back(std::move(cells));
  }
  return grid;
}

std::string cellTextPreview(const parse::TableCell& cell) {
  std::string out;
  for (const auto& child : cell.Children) {
    if (!child) continue;
    std::string_view t = text::TrimSpace(child->Text);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

void AttachTocBlocksFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree) {
  if (paragraphs.empty()) return;
  // The tree's infos win as soon as one exists, even if it has no entries; the run-based way is
  // then not tried.
  if (tree != nullptr && !tree->TOCInfos.empty()) {
    attachTocBlocksFromTOCInfos(paragraphs, *tree);
  } else {
    attachTocBlocksFromSegHints(paragraphs);
  }
}

void attachTocBlocksFromTOCInfos(std::vector<Paragraph>& paragraphs, const parse::ParseDocument& tree) {
  std::unordered_map<std::string, size_t> byKey;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    std::string k = paragraphLookupKey(paragraphs[i]);
    // With duplicate keys the last paragraph wins. Blank keys stay out, so a blank id cannot match
    // by chance.
    if (!k.empty()) byKey[k] = i;
  }
  for (const parse::TOCInfo& info : tree.TOCInfos) {
    if (info.Entries.empty()) continue;
    const std::string startId = Trimmed(info.StartParseNodeID);
    Paragraph* anchor = nullptr;
    if (auto it = byKey.find(startId); !startId.empty() && it != byKey.end()) anchor = &paragraphs[it->second];
    if (anchor == nullptr) {
      // Without a start match the first hinted paragraph becomes the anchor; when two infos share
      // an anchor, the later block replaces the earlier.
      for (auto& p : paragraphs) {
        if (p.TocHint) {
          anchor = &p;
          break;
        }
      }
    }
    if (anchor == nullptr) continue;
    auto block = std::make_shared<TocBlockSnapshot>();
    block->StartParseNodeID = startId;
    block->EndParseNodeID = info.EndParseNodeID;
    for (const parse::TOCEntry& e : info.Entries) {
      TocEntrySnapshot entry;
      entry.ParseNodeID = e.ParseNodeID;
      entry.Text = e.Text;
      entry.Level = static_cast<int>(e.Level);
      entry.TargetAnchor = e.TargetAnchor;
      const std::string k = Trimmed(e.ParseNodeID);
      if (auto it = byKey.find(k); !k.empty() && it != byKey.end()) {
        entry.ParaIndex = paragraphs[it->second].Index;
        // Taken as it stands now, so targets resolved after this call do not reach the snapshot.
        entry.TargetNormID = paragraphs[it->second].TocTargetNormID;
      } else {
        entry.ParaIndex = 0;
      }
      block->Entries.push_back(std::move(entry));
    }
    anchor->TocBlock = std::move(block);
  }
}

void attachTocBlocksFromSegHints(std::vector<Paragraph>& paragraphs) {
  auto isTocLine = [](const Paragraph& p) { return p.TocHint || CanonicalBlockType(p.BlockType) == "toc"; };
  size_t s = 0;
  while (s < paragraphs.size()) {
    if (!isTocLine(paragraphs[s])) {
      ++s;
      continue;
    }
    size_t e = s + 1;
    while (e < paragraphs.size() && isTocLine(paragraphs[e])) ++e;
    Paragraph& head = paragraphs[s];
    // A head that already has entries keeps its block, so a repeated call on the same list changes
    // nothing.
    if (!(head.TocBlock && !head.TocBlock->Entries.empty())) {
      auto block = std::make_shared<TocBlockSnapshot>();
      block->StartParseNodeID = paragraphLookupKey(paragraphs[s]);
      block->EndParseNodeID = paragraphLookupKey(paragraphs[e - 1]);
      for (size_t i = s; i < e; ++i) {
        TocEntrySnapshot entry;
        entry.ParseNodeID = paragraphLookupKey(paragraphs[i]);
        entry.Text = paragraphs[i].Text;
        entry.Level = 1;
        entry.TargetNormID = paragraphs[i].TocTargetNormID;
        entry.ParaIndex = paragraphs[i].Index;
        block->Entries.push_back(std::move(entry));
      }
      head.TocBlock = std::move(block);
    }
    s = e;
  }
}

std::vector<Paragraph>& BackfillTableGridParaIndices(std::vector<Paragraph>& paragraphs) {
  for (auto& p : paragraphs) {
    if (!p.TableGrid) continue;
    // Work on a copy: the grid may be shared with other paragraph lists.
    TableGridSnapshot filled = *p.TableGrid;
    bool changed = false;
    for (auto& row : filled.Rows) {
      for (auto& cell : row) {
        int idx = resolveTableCellParaIndex(paragraphs, filled.TableOrd, &cell);
        if (idx != cell.ParaIndex) {
          cell.ParaIndex = idx;
          changed = true;
        }
      }
    }
    if (changed) p.TableGrid = std::make_shared<TableGridSnapshot>(std::move(filled));
  }
  return paragraphs;
}

int resolveTableCellParaIndex(const std::vector<Paragraph>& paragraphs, int tableOrd, const TableCellSnapshot* cell) {
  if (cell == nullptr) return -1;
  const std::string k = Trimmed(cell->PathKey);
  if (!k.empty()) {
    const std::string firstPara = k + "/p/0";
    const std::string anyPara = k + "/p/";
    // An exact or "/p/0" match returns at once wherever it stands, while another paragraph of the
    // cell is merely remembered; "/p/1" ahead of "/p/0" does not win. With just "/p/1" present,
    // that one is used.
    int remembered = -1;
    for (const auto& p : paragraphs) {
      const std::string key = paragraphLookupKey(p);
      if (key == k || key == firstPara) return p.Index;
      if (remembered < 0 && StartsWith(key, anyPara)) remembered = p.Index;
    }
    if (remembered >= 0) return remembered;
  }
  // Reached with a blank path key or one that matched nothing. Number 0 picks the cell's first
  // paragraph when several share the coordinates.
  for (const auto& p : paragraphs) {
    if (IsTableBlockType(p.BlockType, true) && p.TableOrd == tableOrd && p.TableRow == cell->Row &&
        p.TableCol == cell->Col && p.TableCellPara == 0) {
      return p.Index;
    }
  }
  return -1;
}

std::vector<std::string> SplitParagraphs(std::string_view input) {
  std::vector<std::string> out;
  for (std::string_view piece : text::Split(input, "\n\n")) {
    if (text::TrimSpace(piece).empty()) continue;
    const std::string unified = normalizeNewlines(piece);
    std::string joined;
    for (std::string_view line : text::Split(unified, "\n")) {
      std::string_view t = text::TrimSpace(line);
      if (t.empty()) continue;
      if (!joined.empty()) joined += ' ';
      joined += t;
    }
    if (!joined.empty()) out.push_back(std::move(joined));
  }
  if (out.empty()) {
    std::string_view t = text::TrimSpace(input);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

namespace {

constexpr const char* kErrNoParsed = "[ERR_NORM_NO_TREE] 无解析结果";
constexpr const char* kErrNoText = "[ERR_NORM_NO_TREE] 文档缺少 ParseNode 树且无可用正文，请重新解析后再分析";
constexpr const char* kErrNoBlocks = "[ERR_NORM_NO_TREE] 升格后无可用段落，请检查排除规则或重新解析";
constexpr const char* kErrNoLiftTree = "[ERR_NORM_NO_TREE] 无法从块升格 ParseNode 树，请重新解析后再分析";

std::string MetaTrimmed(const std::map<std::string, std::string>& meta, const std::string& key) {
  auto it = meta.find(key);
  return it == meta.end() ? std::string() : Trimmed(it->second);
}

// Parser block ids ("b0001") carry no format; the path key does ("pdf/3/0",
// "doc/7"). The block id is still looked at for blocks keyed by id alone.
std::string FormatFromBlocks(const std::vector<parse::Block>& blocks) {
  for (const auto& b : blocks) {
    for (std::string_view id : {text::TrimSpace(b.PathKey), text::TrimSpace(b.BlockID)}) {
      if (StartsWith(id, "pdf/")) return "pdf";
      if (StartsWith(id, "doc/")) return "doc";
    }
  }
  return "docx";
}

}  // namespace

Result<parse::ParseDocumentPtr> liftParsedDocumentToTree(parse::ParsedDocument* doc, const Options& options) {
  if (doc == nullptr) return Fail(kErrNoParsed);

  std::vector<parse::Block> blocks;
  if (!doc->Blocks.empty()) {
    // Blocks that are present decide the route: if the filter removes them, the result is an
    // error, not a second try with PlainText.
    blocks = FilterBlocks(doc->Blocks, options);
  } else {
    const std::string display = engine::CleanDisplay(parse::StripLegacyMarkup(doc->PlainText)).text;
    if (display.empty()) return Fail(kErrNoText);
    const std::vector<std::string> paragraphs = SplitParagraphs(CoalesceSoftLineBreaks(display));
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      if (CoalesceSoftLineBreaks(paragraphs[i]).empty()) continue;
      parse::Block b;
      b.BlockID = fmt::format("lift-{}", i);
      b.PathKey = fmt::format("p/{}", i);
      b.Type = parse::kBlockParagraph;
      b.Text = paragraphs[i];
      b.Page = 0;
      b.Index = static_cast<int64_t>(i);
      blocks.push_back(std::move(b));
    }
  }
  if (blocks.empty()) return Fail(kErrNoBlocks);

  std::string format = MetaTrimmed(doc->RawMetadata, "format_source");
  if (format.empty()) format = FormatFromBlocks(blocks);
  // Fills keys in the local copy, and needs the format first because it shapes them: page 3, block
  // 0 becomes "pdf/3/0" for pdf.
  parse::EnsureBlockPathKeys(blocks, format);

  std::string parserVersion = Trimmed(doc->ParserName);
  if (parserVersion.empty()) parserVersion = "norm-lift";
  parse::ParseDocumentPtr tree = parse::BlocksToParseDocument(blocks, parserVersion);
  if (!tree || tree->Nodes.empty()) return Fail(kErrNoLiftTree);

  // No error is returned below this point, so the writes to the document further down are not
  // followed by a failure result.
  parse::ParsedDocument working;
  working.Blocks = std::move(blocks);
  working.PlainText = doc->PlainText;
  working.ParserName = parserVersion;
  working.Tree = tree;
  working.RawMetadata = doc->RawMetadata;
  // The detected format wins over what the document claimed.
  working.RawMetadata["format_source"] = format;
  working.RawMetadata["format"] = format;
  parse::FinalizeParsedWithStructure(&working);

  static const char* const kCopiedKeys[] = {"structure_capability", "structure_pass_version", "structure_diag",
                                            "structure_note",       "outline_count",          "toc_region_count",
                                            "table_count"};
  for (const char* key : kCopiedKeys) {
    std::string v = MetaTrimmed(working.RawMetadata, key);
    if (!v.empty()) doc->RawMetadata[key] = std::move(v);
  }
  // A tree with nodes is kept, and the caller still receives the lifted one. An empty tree counts
  // as none.
  if (!doc->Tree || doc->Tree->Nodes.empty()) {
    doc->Tree = working.Tree;
    doc->EngineTree = working.EngineTree;
  }
  return working.Tree;
}

}  // namespace tendra::normalize
