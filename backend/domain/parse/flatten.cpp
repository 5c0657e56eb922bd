// Block flattening of parse-node trees, the path-key schemes of blocks, and the
// flat tree built from blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse {

namespace {

// fmt must hold exactly one %lld conversion. The longest result of the formats used here is "fig"
// plus a 20-character number, which fits the buffer with its terminator.
std::string Format(const char* fmt, int64_t a) {
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, static_cast<long long>(a));
  return buf;
}

// Table 0, row 1, column 2, paragraph 0 gives "t/0/r/1/c/2/p/0".
std::string CellParagraphKey(int64_t table, int64_t row, int64_t col, int64_t para) {
  return "t/" + std::to_string(table) + "/r/" + std::to_string(row) + "/c/" + std::to_string(col) + "/p/" +
         std::to_string(para);
}

// Whole part of v toward zero, held inside the integer range: positions come
// from decoded files and an out-of-range conversion would be undefined.
int64_t TruncToInt(double v) {
  // NaN and both infinities become 0 before the range tests, since NaN would pass through either
  // comparison as false.
  if (!std::isfinite(v)) return 0;
  // The limit lies just below 2^63 (about 9.223e18), so the cast of the bound itself is still in
  // range.
  if (v >= 9.2e18) return static_cast<int64_t>(9.2e18);
  if (v <= -9.2e18) return static_cast<int64_t>(-9.2e18);
  return static_cast<int64_t>(std::trunc(v));
}

// Either sign is enough: the type alone, or a style marked as table.
bool IsTableBlock(const Block& b) { return b.Type == kBlockTable || (b.Style && b.Style->IsTable); }

// Appends the blocks of one table in row and cell order. n is the running number of the whole
// document, passed by reference so that nested tables and the nodes after the table continue the
// count. The caller must have checked that Table is set.
void FlattenTable(const ParseNode& tableNode, std::vector<Block>& out, int64_t& n) {
  const TableData& table = *tableNode.Table;
  for (const auto& row : table.Rows) {
    for (const auto& cell : row) {
      // A cell continuing a vertical merge yields no block at all, not even the blank one, so it
      // uses up no number.
      if (cell.IsVMergeContinue) continue;
      // p numbers the cell's own paragraphs. Nested tables do not advance it, so a paragraph, a
      // table and a paragraph give TableCellPara 0 and 1 for the two paragraphs.
      int64_t p = 0;
      for (const auto& child : cell.Children) {
        if (!child) continue;
        if (child->NodeType == kNodeTable) {
          if (child->Table) FlattenTable(*child, out, n);
          continue;
        }
        Block b = blockFromNode(*child, n);
        // This replaces the type chosen by blockFromNode: a heading or list item inside a cell
        // becomes a table block.
        ensureTableStyle(b, table, cell);
        b.Style->TableCellPara = p;
        b.PathKey = child->ParseNodeID;
        out.push_back(std::move(b));
        ++n;
        ++p;
      }
      // A cell without a paragraph of its own still gets one block, so its row and column remain
      // visible to readers of the flat list.
      if (p == 0) {
        out.push_back(blockFromEmptyTableCell(table, cell, n));
        ++n;
      }
    }
  }
}

}  // namespace

// The number is padded to four digits but not cut: 7 gives "b0007", 12345 gives "b12345".
std::string BlockIDFor(int64_t n) { return Format("b%04lld", n); }

// Ordinals count from 1. Ordinal 3 gives id "fig0003", key "p/0/img/3" and Index 2.
// flattenParseDocument compares against this key form, so the two have to change together.
Block figurePlaceholderBlock(int64_t ordinal, std::string relId) {
  Block b;
  b.BlockID = Format("fig%04lld", ordinal);
  b.PathKey = "p/0/img/" + std::to_string(ordinal);
  b.Type = kBlockFigure;
  b.Text = "[图]";
  b.Page = 0;
  b.Index = ordinal - 1;
  auto style = std::make_shared<BlockStyle>();
  style->FigureOrdinal = ordinal;
  style->ImageRelID = std::move(relId);
  b.Style = std::move(style);
  return b;
}

// Turns the tree's top-level nodes into blocks in order. A null tree gives an empty list; null
// nodes and table nodes without table data are passed over without using a number.
std::vector<Block> flattenParseDocument(const ParseDocument* tree) {
  std::vector<Block> out;
  if (tree == nullptr) return out;
  int64_t n = 0;
  for (const auto& node : tree->Nodes) {
    if (!node) continue;
    if (node->NodeType == kNodeTable) {
      if (node->Table) FlattenTable(*node, out, n);
      continue;
    }
    // Only an image node whose key is exactly the placeholder form is restored as a placeholder. n
    // stays as it is, so the ids of the other blocks are the same with and without placeholders.
    if (node->NodeType == kNodeImage && node->Image && node->Image->Ordinal > 0 &&
        node->ParseNodeID == "p/0/img/" + std::to_string(node->Image->Ordinal)) {
      out.push_back(figurePlaceholderBlock(node->Image->Ordinal, node->Image->RefID));
      continue;
    }
    out.push_back(blockFromNode(*node, n));
    ++n;
  }
  return out;
}

// n becomes both the id and the Index. An unlisted node type falls through to paragraph.
Block blockFromNode(const ParseNode& node, int64_t n) {
  Block b;
  if (node.NodeType == kNodeList) {
    b.Type = kBlockList;
  } else if (node.NodeType == kNodeImage) {
    b.Type = kBlockFigure;
  } else if (node.NodeType == kNodeTable) {
    b.Type = kBlockTable;
  } else if (node.NodeType == kNodeHeading) {
    b.Type = kBlockHeading;
  } else {
    b.Type = kBlockParagraph;
  }
  b.Style = blockStyleFromAnnotation(node);
  // The TOC mark wins over a heading level: a TOC line styled as level 1 becomes a paragraph with
  // HeadingLevel 0, so it is not taken for the chapter it points to.
  if (node.IsTOC || node.Style.TOCEntry) {
    b.Style->TOCEntry = true;
    b.Style->HeadingLevel = 0;
    b.Type = kBlockParagraph;
  } else if (node.HeadingLevel > 0) {
    // The node's level overrides the annotation's outline level: level 2 gives OutlineLevel 1.
    // Only a paragraph changes its type; a list item keeps its list type and merely carries the
    // level.
    b.Style->HeadingLevel = node.HeadingLevel;
    b.Style->OutlineLevel = node.HeadingLevel - 1;
    if (b.Type == kBlockParagraph) b.Type = kBlockHeading;
  }
  // The runes stand in when a node has no text.
  b.Text = node.Text.empty() ? utf8::FromRunes(node.OriginRunes) : node.Text;
  b.BlockID = BlockIDFor(n);
  b.PathKey = node.ParseNodeID;
  b.Page = node.PageHint;
  b.PageLabel = node.PageLabel;
  b.Index = n;
  return b;
}

// Returns a new style that is never null, which blockFromNode relies on when it writes to it.
std::shared_ptr<BlockStyle> blockStyleFromAnnotation(const ParseNode& node) {
  const StyleAnnotation& a = node.Style;
  auto s = std::make_shared<BlockStyle>();
  s->StyleName = a.PStyle;
  s->OutlineLevel = 0;
  s->HeadingLevel = node.HeadingLevel;
  s->Bold = a.Bold;
  s->FontFamily = a.FontFamily;
  s->TOCEntry = a.TOCEntry || node.IsTOC;
  s->TOCTargetAnchor = a.TOCTargetAnchor;
  s->TOCPageToken = a.TOCPageToken;
  s->TOCDotLeader = a.TOCDotLeader;
  s->ListMarker = a.ListMarker;
  s->BookmarkNames = a.BookmarkNames;
  // Outline levels count from 0 and a negative value means none. Level 0 gives HeadingLevel 1, but
  // only when the node states no level itself.
  if (a.OutlineLvl >= 0) {
    s->OutlineLevel = a.OutlineLvl;
    if (s->HeadingLevel <= 0) s->HeadingLevel = a.OutlineLvl + 1;
  }
  if (a.NumILvl >= 0) {
    s->ListLevel = a.NumILvl;
    s->IndentLevel = a.NumILvl;
  }
  // The annotation counts in half-points: 21 becomes 10.5 pt. A size of 0 or less leaves the
  // default in place.
  if (a.FontSize > 0) s->FontSizePt = static_cast<double>(a.FontSize) * 0.5;
  if (node.Image) {
    s->ImageRelID = node.Image->RefID;
    s->ImageMediaName = node.Image->MediaName;
    s->FigureOrdinal = node.Image->Ordinal;
  }
  return s;
}

// Spans below 1 are read as 1, and a cell is merged when either span exceeds 1. TableCellPara is
// not set here; the callers set it afterwards.
void ensureTableStyle(Block& block, const TableData& table, const TableCell& cell) {
  block.Type = kBlockTable;
  if (!block.Style) block.Style = std::make_shared<BlockStyle>();
  BlockStyle& s = *block.Style;
  s.IsTable = true;
  s.TableRows = static_cast<int64_t>(table.Rows.size());
  s.TableCols = table.ColCount;
  s.TableOrd = table.TableOrd;
  s.TableRow = cell.Row;
  s.TableCol = cell.Col;
  s.TableColSpan = cell.ColSpan < 1 ? 1 : cell.ColSpan;
  s.TableRowSpan = cell.RowSpan < 1 ? 1 : cell.RowSpan;
  s.TableCellMerged = s.TableColSpan > 1 || s.TableRowSpan > 1;
}

// For callers that know only positions and no TableCell: both spans are set to 1, and the merged
// flag stays as it was.
void markTableCellBlock(Block& block, int64_t ord, int64_t row, int64_t col, int64_t rows, int64_t cols,
                        int64_t cellPara) {
  block.Type = kBlockTable;
  if (!block.Style) block.Style = std::make_shared<BlockStyle>();
  BlockStyle& s = *block.Style;
  s.IsTable = true;
  s.TableOrd = ord;
  s.TableRow = row;
  s.TableCol = col;
  s.TableRows = rows;
  s.TableCols = cols;
  s.TableCellPara = cellPara;
  s.TableColSpan = 1;
  s.TableRowSpan = 1;
}

Block blockFromEmptyTableCell(const TableData& table, const TableCell& cell, int64_t n) {
  Block b;
  b.Type = kBlockTable;
  // A single space rather than an empty string, so the block has text without showing any.
  b.Text = " ";
  b.Style = std::make_shared<BlockStyle>();
  ensureTableStyle(b, table, cell);
  b.Style->TableCellPara = 0;
  // The cell's own id is preferred; without one the key is that of the cell's first paragraph,
  // such as "t/0/r/1/c/2/p/0".
  b.PathKey = cell.ParseNodeID.empty() ? CellParagraphKey(table.TableOrd, cell.Row, cell.Col, 0) : cell.ParseNodeID;
  b.BlockID = BlockIDFor(n);
  b.Index = n;
  b.Page = 0;
  return b;
}

// Fills in blank keys only; existing ones are kept. For an unkeyed paragraph, a table cell and
// another unkeyed paragraph, the paragraphs get "p/0" and "p/1".
void EnsureBlockPathKeys(std::vector<Block>& blocks, std::string_view format) {
  int64_t k = 0;
  for (size_t j = 0; j < blocks.size(); ++j) {
    Block& b = blocks[j];
    bool table = IsTableBlock(b);
    if (!text::TrimSpace(b.PathKey).empty()) {
      // Keyed paragraphs count as well, so a later generated number matches the block's place
      // among the non-table blocks.
      if (!table) ++k;
      continue;
    }
    if (format == "doc") {
      b.PathKey = "doc/" + std::to_string(j);
    } else if (format == "pdf") {
      b.PathKey = PathKeyFromPDF(b.Page < 1 ? 1 : b.Page, static_cast<int64_t>(j));
    } else if (table) {
      // Without a style the position is unknown and the block id serves as key. A table block with
      // neither keeps its blank key, and BlocksToParseDocument then passes it over.
      if (b.Style) {
        b.PathKey = CellParagraphKey(b.Style->TableOrd, b.Style->TableRow, b.Style->TableCol, b.Style->TableCellPara);
      } else if (!b.BlockID.empty()) {
        b.PathKey = "b/" + b.BlockID;
      }
    } else {
      b.PathKey = "p/" + std::to_string(k);
      ++k;
    }
  }
}

// Held to page 1 and index 0 at least: (0, -1) gives "pdf/1/0".
std::string PathKeyFromPDF(int64_t page, int64_t index) {
  if (page < 1) page = 1;
  if (index < 0) index = 0;
  return "pdf/" + std::to_string(page) + "/" + std::to_string(index);
}

// One top-level node for each block with a key, in block order. Blocks with a blank key are
// dropped because nodes are looked up by id. Table cells stay separate flat nodes;
// BlocksToParseDocumentWithTables groups them later.
ParseDocumentPtr BlocksToParseDocument(const std::vector<Block>& blocks, std::string_view version) {
  auto tree = std::make_shared<ParseDocument>();
  tree->ParserVersion = std::string(version);
  tree->Nodes.reserve(blocks.size());
  for (const Block& b : blocks) {
    std::string_view key = text::TrimSpace(b.PathKey);
    if (key.empty()) continue;
    auto n = std::make_shared<ParseNode>();
    n->ParseNodeID = std::string(key);
    if (b.Type == kBlockList) {
      n->NodeType = kNodeList;
    } else if (b.Type == kBlockTable) {
      n->NodeType = kNodeTable;
    } else if (b.Type == kBlockFigure) {
      n->NodeType = kNodeImage;
    } else if (b.Type == kBlockHeading) {
      n->NodeType = kNodeHeading;
    } else {
      n->NodeType = kNodeParagraph;
    }
    n->Text = b.Text;
    n->OriginRunes = utf8::ToRunes(b.Text);
    n->PageHint = b.Page;
    n->PageLabel = b.PageLabel;
    n->Depth = 0;
    if (b.Style) {
      const BlockStyle& s = *b.Style;
      StyleAnnotation& a = n->Style;
      a.PStyle = s.StyleName;
      a.TOCEntry = s.TOCEntry;
      a.TOCTargetAnchor = s.TOCTargetAnchor;
      a.TOCPageToken = s.TOCPageToken;
      a.TOCDotLeader = s.TOCDotLeader;
      a.Bold = s.Bold;
      a.FontFamily = s.FontFamily;
      a.PosXPt = s.PosXPt;
      a.PosYPt = s.PosYPt;
      // The reverse of the halving in blockStyleFromAnnotation: 10.5 pt becomes 21. Finer sizes
      // lose their fraction, as 10.3 gives 20.6 and then 20.
      if (s.FontSizePt > 0) a.FontSize = TruncToInt(s.FontSizePt * 2);
      if (s.PosXPt > 0) a.IndentLeft = TruncToInt(s.PosXPt);
      a.BookmarkNames = s.BookmarkNames;
      n->IsTOC = s.TOCEntry;
      n->HeadingLevel = s.HeadingLevel;
      // A block's outline level 0 also means "none", so it is not written back; a top-level
      // heading is carried by HeadingLevel alone.
      if (s.OutlineLevel > 0) a.OutlineLvl = s.OutlineLevel;
      // Placed after the type was chosen from the block, so the TOC mark overrides it.
      if (s.TOCEntry) n->NodeType = kNodeTOC;
    }
    tree->Nodes.push_back(std::move(n));
  }
  tree->RebuildNodeMap();
  return tree;
}

namespace {

bool IsTableCellBlock(const Block& b) { return b.Style && b.Style->IsTable; }

// The "table" node of the blocks [from, to), whose nodes are nodes [from, to).
ParseNodePtr TableNodeOfRun(const std::vector<const Block*>& blocks, std::vector<ParseNodePtr>& nodes, size_t from,
                            size_t to) {
  // The run must not be empty, and its blocks must all have a table style with the same TableOrd.
  const int64_t ord = blocks[from]->Style->TableOrd;
  // Rows and columns as the blocks state them, held to the run's size: a stated
  // number never sizes more than the run holds.
  std::map<int64_t, std::map<int64_t, std::vector<size_t>>> grid;
  // The ordered maps sort rows and columns whatever the order of the blocks. Blocks with the same
  // row and column become paragraphs of one cell, in their given order.
  for (size_t i = from; i < to; ++i) {
    const BlockStyle& s = *blocks[i]->Style;
    grid[s.TableRow][s.TableCol].push_back(i);
  }
  auto data = std::make_shared<TableData>();
  data->TableOrd = ord;
  // A run of 4 blocks that states row 1000000 is held to row 4, and a negative row to 0.
  const auto bound = static_cast<int64_t>(to - from);
  for (auto& [row, cols] : grid) {
    std::vector<TableCell> cells;
    const int64_t r = std::clamp<int64_t>(row, 0, bound);
    for (auto& [col, members] : cols) {
      // An empty cell holds no block but keeps its column, so the stated column stands.
      const int64_t c = std::clamp<int64_t>(col, 0, bound);
      TableCell cell;
      cell.Row = r;
      cell.Col = c;
      cell.RowSpan = 1;
      cell.ColSpan = 1;
      cell.ParseNodeID = "t/" + std::to_string(ord) + "/r/" + std::to_string(r) + "/c/" + std::to_string(c);
      for (size_t i : members) {
        ParseNodePtr& child = nodes[i];
        child->ParentID = cell.ParseNodeID;
        child->Depth = 1;
        // Inside a cell the node is a paragraph. Left as a table node without table data, it would
        // be skipped when the tree is flattened.
        if (child->NodeType == kNodeTable) child->NodeType = kNodeParagraph;
        cell.Children.push_back(std::move(child));
      }
      cells.push_back(std::move(cell));
      // Columns up to 1 give a count of 2. If the first block states 3 columns in a run of 4, the
      // step after the loop raises it to 3.
      data->ColCount = std::max(data->ColCount, c + 1);
    }
    data->Rows.push_back(std::move(cells));
  }
  data->ColCount = std::max(data->ColCount, std::clamp<int64_t>(blocks[from]->Style->TableCols, 0, bound));
  auto node = std::make_shared<ParseNode>();
  node->ParseNodeID = "t/" + std::to_string(ord);
  node->NodeType = kNodeTable;
  node->Table = std::move(data);
  // The table starts where its first block starts, so that block gives page and label.
  node->PageHint = blocks[from]->Page;
  node->PageLabel = blocks[from]->PageLabel;
  return node;
}

}  // namespace

// Builds the flat tree first and then folds each run of cell blocks into one table node. Other
// nodes keep their place and order.
ParseDocumentPtr BlocksToParseDocumentWithTables(const std::vector<Block>& blocks, std::string_view version) {
  ParseDocumentPtr tree = BlocksToParseDocument(blocks, version);
  // The nodes stand one to one for the keyed blocks.
  std::vector<const Block*> keyed;
  keyed.reserve(tree->Nodes.size());
  for (const Block& b : blocks) {
    if (!text::TrimSpace(b.PathKey).empty()) keyed.push_back(&b);
  }
  // Pairing by index needs equal counts; otherwise the flat tree is returned unchanged.
  if (keyed.size() != tree->Nodes.size()) return tree;
  std::vector<ParseNodePtr> nodes = std::move(tree->Nodes);
  tree->Nodes.clear();
  for (size_t i = 0; i < nodes.size();) {
    if (!IsTableCellBlock(*keyed[i])) {
      tree->Nodes.push_back(std::move(nodes[i]));
      ++i;
      continue;
    }
    size_t j = i + 1;
    // A run ends at the first block that is not a cell or belongs to another table, so two
    // adjacent tables with ordinals 0 and 1 stay apart.
    while (j < nodes.size() && IsTableCellBlock(*keyed[j]) && keyed[j]->Style->TableOrd == keyed[i]->Style->TableOrd) {
      ++j;
    }
    tree->Nodes.push_back(TableNodeOfRun(keyed, nodes, i, j));
    i = j;
  }
  // The map still describes the flat tree and lacks the new table nodes.
  tree->RebuildNodeMap();
  return tree;
}

}  // namespace tendra::parse
