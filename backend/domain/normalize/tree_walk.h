// Reading a document through its labelled parse-node tree: the walk that turns
// the tree into TextPage records (one per text node, one or more per table cell,
// a one-blank placeholder for an empty cell), the table-grid and TOC-block
// snapshots the paragraphs carry, the back-fill of the grids' paragraph indexes,
// and the lift that gives a tree to a parsed document that arrived without one.
//
// The walk counter (passed by reference) is shared by all nodes of one walk,
// nested tables included; it counts text pages of text nodes and placeholder
// pages of empty cells, and names id-less nodes "p/%d".
//
// The walk and snapshot operations never fail: absent nodes, tables without a
// table record and cells that resolve to nothing give no page, no grid or -1.
// Tables nested deeper than kMaxTableNesting are not read (a hostile file can
// nest without end; no real document comes near it).
//
// Keys: a paragraph's key is its trimmed ParseNodeID, else its trimmed PathKey.
// Paragraph indexes are Paragraph::Index values.
//
// Thread safety: pure functions of their arguments, except the in-place ones
// (which need one caller per paragraph list) and the lift, which writes into the
// parsed document it is given and must be its only user during the call. A grid
// is never changed where other paragraphs or documents might share it: the
// back-fill gives a paragraph a new grid when its indexes change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"

namespace tendra::normalize {

// Table-in-cell depth beyond which nested tables are left out of walks.
inline constexpr int kMaxTableNesting = 64;

// The text pages of every top-level node in order; none for an absent tree or
// one without top-level nodes.
std::vector<TextPage> CollectTextPagesFromTree(const parse::ParseDocument* tree);

// The pages of one node: a table node's cells, else the node's own text (the
// Children of a non-table node are not visited). An absent node gives none.
std::vector<TextPage> walkTreeNode(const parse::ParseNode* node, int& walkCounter);

// Zero or one page of a text node. The counter advances only when a page is made.
std::optional<TextPage> walkTextTreeNode(const parse::ParseNode& node, int& walkCounter);

// The pages of a table node, cell by cell, vertical-merge continuations skipped;
// the table's grid rides on the first page made directly for one of its cells.
std::vector<TextPage> walkTableTreeNode(const parse::ParseNode& node, int& walkCounter);

// The grid of a table (ParaIndex -1 everywhere); nullptr for an absent table.
std::shared_ptr<TableGridSnapshot> buildTableGridSnapshot(const parse::TableData* table);

// The trimmed texts of the cell's direct children, empty ones left out, joined
// by one blank.
std::string cellTextPreview(const parse::TableCell& cell);

// Whether the node counts as a heading, and its level, given the block type the
// walk chose first.
std::pair<bool, int> headingFromParseNode(const parse::ParseNode& node, std::string_view blockType);

// Sets TocBlock on the anchor paragraph of each TOC region: from the tree's TOC
// infos when it has any, else from runs of consecutive TOC paragraphs.
void AttachTocBlocksFromTree(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree);
void attachTocBlocksFromTOCInfos(std::vector<Paragraph>& paragraphs, const parse::ParseDocument& tree);
void attachTocBlocksFromSegHints(std::vector<Paragraph>& paragraphs);

// Sets ParaIndex of every cell of every grid the paragraphs carry. Returns the
// paragraphs for chaining.
std::vector<Paragraph>& BackfillTableGridParaIndices(std::vector<Paragraph>& paragraphs);

// The Index of the paragraph that holds the cell: by the cell's path key (exact,
// "/p/0" child, else the first "/p/" child), else by table coordinates (first
// paragraph of the cell); -1 when none or for an absent cell.
int resolveTableCellParaIndex(const std::vector<Paragraph>& paragraphs, int tableOrd,
                              const TableCellSnapshot* cell);

// Gives a tree to a document without one: its blocks (through the block
// filter), or else its plain text, become a flat tree over which the structure
// pass runs. The document then carries the lifted tree and engine tree (when it
// had none) and the structure keys in its raw metadata; "format" and
// "format_source" of the document are not touched. The lifted format is the
// document's raw "format_source" when set, else the first block path key (or
// block id) starting "pdf/" or "doc/", else "docx".
// Errors, each leaving the document unchanged:
//   "[ERR_NORM_NO_TREE] 无解析结果" (absent document),
//   "[ERR_NORM_NO_TREE] 文档缺少 ParseNode 树且无可用正文，请重新解析后再分析",
//   "[ERR_NORM_NO_TREE] 升格后无可用段落，请检查排除规则或重新解析",
//   "[ERR_NORM_NO_TREE] 无法从块升格 ParseNode 树，请重新解析后再分析".
Result<parse::ParseDocumentPtr> liftParsedDocumentToTree(parse::ParsedDocument* doc, const Options& options);

// Paragraphs of a plain text: pieces between two line feeds, each made of its
// trimmed non-blank lines joined by one blank; the trimmed text itself when no
// piece has content but the text does.
std::vector<std::string> SplitParagraphs(std::string_view text);

// The key a TOC block or a grid cell looks a paragraph up by.
std::string paragraphLookupKey(const Paragraph& p);

}  // namespace tendra::normalize
