// The structured reading of normalized paragraphs: the table grid on one
// paragraph of each table and the TOC block on the first paragraph of each TOC
// region. Documents read back from the normalized cache may lack them; these
// operations tell whether a paragraph list does, rebuild them from the
// document's parse-node tree, and apply the tree's structure capability, which
// decides what a document may carry at all:
//
//   capability                 table grids          TOC blocks
//   "" or "full"               kept, rebuilt        kept, rebuilt
//   "outline_toc"              cleared              kept, rebuilt
//   anything else              cleared              cleared
//
// All operations change the paragraphs in place (an existing grid is never
// replaced by a rebuilt one) and need one caller per paragraph list; the tree is
// only read. Keys: the grid builder finds paragraphs by trimmed PathKey, else
// trimmed ParseNodeID.
#pragma once

#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"

namespace tendra::normalize {

// True when a table ordinal of the table paragraphs has no grid anywhere, or when
// TOC lines exist and no paragraph carries a TOC block with entries.
bool NeedsStructuredRebuild(const std::vector<Paragraph>& paragraphs);

// For a document read from the cache. When a rebuild is needed, rebuilds from
// the tree and returns whether anything was attached; without a tree that has a
// top-level node, fails with
// "[ERR_STRUCTURE_REBUILD] 规范化缓存缺表/目录结构且无 ParseNode 树，请重新解析后分析"
// and changes nothing. Otherwise back-fills grid paragraph indexes, applies the
// capability strip and returns false.
Result<bool> EnsureCachedStructuredReading(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree);

// Attaches missing grids and TOC blocks from the tree (as the capability allows),
// back-fills grid paragraph indexes and applies the capability strip. True when
// a grid or TOC blocks were attached. No tree or no paragraphs: false, nothing done.
bool EnsureStructuredReadingFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree);

// Clears grids (capability not "full") and TOC blocks (neither "full" nor
// "outline_toc"); nothing without a tree or with an empty capability.
void ApplyCapabilityStripFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree);

// ---- inner steps, exposed for tests ------------------------------------------------

bool hasTableSeg(const std::vector<Paragraph>& paragraphs);
bool hasTocHintSeg(const std::vector<Paragraph>& paragraphs);
bool treeHasTable(const parse::ParseDocument* tree);
bool treeHasTOC(const parse::ParseDocument* tree);
// True when some holder paragraph received a grid.
bool attachTableGridsFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument& tree);
// The key of the first paragraph of the table's first cell; "" when every cell
// continues a vertical merge.
std::string firstTableCellPathKey(const parse::TableData& table);

}  // namespace tendra::normalize
