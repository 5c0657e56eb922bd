/*
 * Restores table grids and TOC blocks on a cached paragraph list from the parse tree.
 * EnsureCachedStructuredReading asks NeedsStructuredRebuild whether something is missing, fails if
 * there are no tree nodes to restore it from, and otherwise hands over to
 * EnsureStructuredReadingFromTree. That function attaches what the tree's capability permits,
 * matching tables to paragraphs by path key first and table order second. With or without a
 * rebuild, paragraph indices are backfilled first and structures beyond the capability are
 * stripped last.
 */
#include "backend/domain/normalize/structured_rebuild.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "backend/base/text.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/normalize/tree_walk.h"

namespace tendra::normalize {
namespace {

using parse::ParseNode;

constexpr const char* kErrRebuild =
    "[ERR_STRUCTURE_REBUILD] 规范化缓存缺表/目录结构且无 ParseNode 树，请重新解析后分析";

std::string Trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// With trim false, blanks around the type make the comparison fail; FindHolder compares that way,
// the presence checks do not.
bool IsTableType(std::string_view blockType, bool trim) {
  return text::AsciiLower(trim ? text::TrimSpace(blockType) : blockType) == "table";
}

bool IsTocLine(const Paragraph& p) { return p.TocHint || CanonicalBlockType(p.BlockType) == "toc"; }

std::string Capability(const parse::ParseDocument& tree) { return Trimmed(tree.StructureCapability); }

// Depth-first over Children and the children of table cells; stops when visit
// returns true. Nested tables beyond kMaxTableNesting are not entered.
template <typename Visit>
bool AnyNode(const std::vector<parse::ParseNodePtr>& nodes, Visit& visit, int nesting) {
  for (const auto& node : nodes) {
    if (!node) continue;
    if (visit(*node)) return true;
    if (AnyNode(node->Children, visit, nesting)) return true;
    // Nesting counts tables only: Children keep the current value, cell contents get one more. A
    // table at the limit is still visited itself, but its cells are not.
    if (node->Table && nesting < kMaxTableNesting) {
      for (const auto& row : node->Table->Rows) {
        for (const auto& cell : row) {
          if (AnyNode(cell.Children, visit, nesting + 1)) return true;
        }
      }
    }
  }
  return false;
}

// State of one walk over the tree. byKey maps a path key to an index in paragraphs, so the list
// must keep its size and order until the walk ends.
struct GridAttacher {
  std::vector<Paragraph>& paragraphs;
  std::unordered_map<std::string, size_t> byKey;
  bool attached = false;

  void Visit(const std::vector<parse::ParseNodePtr>& nodes, int nesting) {
    for (const auto& node : nodes) {
      if (node) VisitNode(*node, nesting);
    }
  }

  void VisitNode(const ParseNode& node, int nesting) {
    // Other nodes, and table nodes without data, are passed through to their children at the same
    // nesting.
    if (node.NodeType != parse::kNodeTable || !node.Table) {
      Visit(node.Children, nesting);
      return;
    }
    std::shared_ptr<TableGridSnapshot> grid = buildTableGridSnapshot(node.Table.get());
    // Without a snapshot the tables nested in this one are not visited either.
    if (!grid) return;
    Paragraph* holder = FindHolder(*node.Table);
    // A grid already present is kept, so the first table to reach a paragraph wins.
    if (holder != nullptr && !holder->TableGrid) {
      holder->TableGrid = std::move(grid);
      attached = true;
    }
    if (nesting >= kMaxTableNesting) return;
    for (const auto& row : node.Table->Rows) {
      for (const auto& cell : row) {
        for (const auto& child : cell.Children) {
          if (child && child->NodeType == parse::kNodeTable) VisitNode(*child, nesting + 1);
        }
      }
    }
  }

  Paragraph* FindHolder(const parse::TableData& table) {
    const std::string key = firstTableCellPathKey(table);
    // The emptiness test stops a table without a usable cell from matching by key; it falls
    // through to the search by table order.
    if (auto it = byKey.find(key); !key.empty() && it != byKey.end()) return &paragraphs[it->second];
    for (auto& p : paragraphs) {
      if (p.TableOrd == table.TableOrd && IsTableType(p.BlockType, false)) return &p;
    }
    return nullptr;
  }
};

}  // namespace

// Tables are compared by order number, so one grid is enough for all paragraphs of a table: three
// paragraphs with order 2 and one grid of order 2 need no rebuild. A missing grid decides at once,
// before TOC lines are considered.
bool NeedsStructuredRebuild(const std::vector<Paragraph>& paragraphs) {
  if (paragraphs.empty()) return false;
  std::set<int> tableOrds;
  std::set<int> gridOrds;
  for (const auto& p : paragraphs) {
    if (IsTableType(p.BlockType, true)) tableOrds.insert(p.TableOrd);
    if (p.TableGrid) gridOrds.insert(p.TableGrid->TableOrd);
  }
  for (int ord : tableOrds) {
    if (!gridOrds.contains(ord)) return true;
  }
  bool tocLines = false;
  for (const auto& p : paragraphs) {
    // One filled TOC block anywhere is enough, however many TOC lines there are.
    if (p.TocBlock && !p.TocBlock->Entries.empty()) return false;
    tocLines = tocLines || IsTocLine(p);
  }
  return tocLines;
}

Result<bool> EnsureCachedStructuredReading(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree) {
  if (NeedsStructuredRebuild(paragraphs)) {
    // Nothing has been modified at this point, so a failure leaves the paragraphs as they were.
    if (tree == nullptr || tree->Nodes.empty()) return Fail(kErrRebuild);
    return EnsureStructuredReadingFromTree(paragraphs, tree);
  }
  BackfillTableGridParaIndices(paragraphs);
  ApplyCapabilityStripFromTree(paragraphs, tree);
  // False means that nothing was attached; the strip above may still have removed structures.
  return false;
}

bool EnsureStructuredReadingFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree) {
  if (tree == nullptr || paragraphs.empty()) return false;
  if (!NeedsStructuredRebuild(paragraphs)) {
    BackfillTableGridParaIndices(paragraphs);
    ApplyCapabilityStripFromTree(paragraphs, tree);
    return false;
  }
  const std::string c = Capability(*tree);
  bool result = false;
  // A blank capability counts as no restriction, here and for the TOC below.
  if (c.empty() || c == parse::kCapabilityFull) {
    if (treeHasTable(tree) || hasTableSeg(paragraphs)) result = attachTableGridsFromTree(paragraphs, *tree);
  }
  if (c.empty() || c == parse::kCapabilityFull || c == parse::kCapabilityOutlineTOC) {
    if (treeHasTOC(tree) || hasTocHintSeg(paragraphs)) {
      AttachTocBlocksFromTree(paragraphs, tree);
      // Reports that the TOC step ran, whatever the grid step returned.
      result = true;
    }
  }
  BackfillTableGridParaIndices(paragraphs);
  // Runs last so that grids and TOC blocks already in the cache are held to the same capability as
  // new ones.
  ApplyCapabilityStripFromTree(paragraphs, tree);
  return result;
}

void ApplyCapabilityStripFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree) {
  if (tree == nullptr) return;
  const std::string c = Capability(*tree);
  if (c.empty()) return;
  // "full" keeps both kinds, the outline-with-TOC capability keeps only TOC blocks, and any other
  // non-blank value removes both.
  const bool keepGrids = c == parse::kCapabilityFull;
  const bool keepToc = keepGrids || c == parse::kCapabilityOutlineTOC;
  for (auto& p : paragraphs) {
    if (!keepGrids) p.TableGrid.reset();
    if (!keepToc) p.TocBlock.reset();
  }
}

bool hasTableSeg(const std::vector<Paragraph>& paragraphs) {
  for (const auto& p : paragraphs) {
    if (IsTableType(p.BlockType, true)) return true;
  }
  return false;
}

bool hasTocHintSeg(const std::vector<Paragraph>& paragraphs) {
  for (const auto& p : paragraphs) {
    if (IsTocLine(p)) return true;
  }
  return false;
}

bool treeHasTable(const parse::ParseDocument* tree) {
  if (tree == nullptr) return false;
  auto visit = [](const ParseNode& n) { return n.NodeType == parse::kNodeTable && n.Table != nullptr; };
  return AnyNode(tree->Nodes, visit, 0);
}

bool treeHasTOC(const parse::ParseDocument* tree) {
  if (tree == nullptr) return false;
  if (!tree->TOCInfos.empty()) return true;
  auto visit = [](const ParseNode& n) { return n.IsTOC || n.NodeType == parse::kNodeTOC || n.Style.TOCEntry; };
  return AnyNode(tree->Nodes, visit, 0);
}

bool attachTableGridsFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument& tree) {
  GridAttacher attacher{paragraphs, {}, false};
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    std::string k = Trimmed(paragraphs[i].PathKey);
    if (k.empty()) k = Trimmed(paragraphs[i].ParseNodeID);
    // When several paragraphs share a key, the last one becomes the holder.
    if (!k.empty()) attacher.byKey[k] = i;
  }
  attacher.Visit(tree.Nodes, 0);
  return attacher.attached;
}

// The first cell that does not continue a vertical merge decides: the id of its first child that
// has one, then its own id, then a built key. Table order 2, row 0, column 1 gives
// "t/2/r/0/c/1/p/0". An empty result means that no such cell exists.
std::string firstTableCellPathKey(const parse::TableData& table) {
  for (const auto& row : table.Rows) {
    for (const auto& cell : row) {
      if (cell.IsVMergeContinue) continue;
      for (const auto& child : cell.Children) {
        if (!child) continue;
        std::string id = Trimmed(child->ParseNodeID);
        if (!id.empty()) return id;
      }
      std::string own = Trimmed(cell.ParseNodeID);
      if (!own.empty()) return own;
      return fmt::format("t/{}/r/{}/c/{}/p/{}", table.TableOrd, cell.Row, cell.Col, 0);
    }
  }
  return "";
}

}  // namespace tendra::normalize
