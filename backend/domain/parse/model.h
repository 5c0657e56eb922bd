// The parsed-document model: the record every parser returns (ParsedDocument),
// its flat blocks, the labelled parse-node tree, their JSON forms, the Parser and
// parse Cache interfaces, and the small operations that belong to the records
// (node map, cache form and hydration, plain text of a tree, deep copy, engine-tree
// snapshot, structure capability, block style key, previews), plus block
// flattening and the path-key schemes.
//
// Ownership: a ParsedDocument owns its blocks, metadata and trees. Nodes are held
// by shared_ptr and shared between Nodes, Children, the cells' Children and
// NodeMap; each node has one place in the tree. Copying a ParsedDocument, Block or
// ParseDocument copies the references (a shallow copy); CloneParseDocument makes a
// deep one.
//
// Thread safety: no operation here locks or keeps state between calls; a record
// is changed by one caller at a time. Nothing throws (allocation failure aside):
// decoding returns Result.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"

namespace tendra::parse {

// ---- kinds -------------------------------------------------------------------
// Kinds are plain texts compared exactly and case-sensitively.

using BlockType = std::string;  // one of the kBlock* values
inline constexpr const char* kBlockParagraph = "paragraph";
inline constexpr const char* kBlockHeading = "heading";
inline constexpr const char* kBlockList = "list";
inline constexpr const char* kBlockTable = "table";
inline constexpr const char* kBlockFigure = "figure";

// Values of ParseNode::NodeType.
inline constexpr const char* kNodeParagraph = "paragraph";
inline constexpr const char* kNodeHeading = "heading";
inline constexpr const char* kNodeList = "list";
inline constexpr const char* kNodeTable = "table";
inline constexpr const char* kNodeTOC = "toc";
inline constexpr const char* kNodeImage = "image";

// A tri-state structure label; empty means not decided.
using LabelState = std::string;
inline constexpr const char* kLabelYes = "yes";
inline constexpr const char* kLabelNo = "no";
inline constexpr const char* kLabelUnknown = "unknown";
bool IsYes(const LabelState& s);
bool IsNo(const LabelState& s);
bool IsUnknown(const LabelState& s);
bool IsSet(const LabelState& s);

// Values of ParseDocument::StructureCapability.
inline constexpr const char* kCapabilityFull = "full";
inline constexpr const char* kCapabilityOutlineTOC = "outline_toc";
inline constexpr const char* kCapabilityLinear = "linear";
inline constexpr const char* kCapabilityTextOnly = "text_only";

// Raw-metadata key set by SnapshotEngineTree.
inline constexpr const char* kMetaStructureEngineCached = "structure_engine_cached";

// Physical page number (from 1) to the printed label of that page.
using PageLabelMap = std::map<int64_t, std::string>;

// ---- blocks ------------------------------------------------------------------

// Formatting and position of a block. Every JSON member is left out when empty.
struct BlockStyle {
  std::string FontFamily;
  double FontSizePt = 0;
  bool Bold = false;
  std::string StyleName;     // paragraph style id (DOCX)
  int64_t OutlineLevel = 0;  // 0 for the top level
  int64_t HeadingLevel = 0;  // from 1; 0 = not a heading
  double LineSpacing = 0;    // multiple of single spacing
  double SpaceBefore = 0;    // points
  double SpaceAfter = 0;     // points
  bool IsHeader = false;
  bool IsFooter = false;
  bool IsTable = false;      // a paragraph of a table cell
  int64_t TableCols = 0;
  int64_t TableRows = 0;
  bool TOCEntry = false;
  std::string TOCTargetAnchor;
  std::string TOCPageToken;
  bool TOCDotLeader = false;
  std::vector<std::string> BookmarkNames;
  int64_t IndentLevel = 0;
  int64_t ListLevel = 0;  // from 0
  std::string ListMarker;
  bool TableCellMerged = false;
  int64_t TableOrd = 0;
  int64_t TableRow = 0;
  int64_t TableCol = 0;
  int64_t TableCellPara = 0;  // paragraph index within its cell, from 0
  int64_t TableColSpan = 0;   // at least 1 on table blocks
  int64_t TableRowSpan = 0;   // at least 1 on table blocks
  int64_t FigureOrdinal = 0;
  std::string ImageRelID;
  std::string ImageMediaName;
  double PosXPt = 0;  // PDF, points
  double PosYPt = 0;  // PDF, points, up from the bottom edge

  // The style key format profiles compare:
  // "font|size.1|bold|style|role|spacing|before|after".
  std::string Fingerprint() const;
};

// One flat text unit in reading order.
struct Block {
  std::string BlockID;  // "b%04d", or "fig%04d" for DOCX figure placeholders
  std::string PathKey;  // stable position key
  BlockType Type;
  std::string Text;
  int64_t Page = 0;  // physical page from 1; 0 when unknown
  std::string PageLabel;
  int64_t Index = 0;  // running index as the parser counted it, from 0
  std::shared_ptr<BlockStyle> Style;  // may be absent
};

// ---- parse-node tree -----------------------------------------------------------

struct ParseNode;
using ParseNodePtr = std::shared_ptr<ParseNode>;

// Formatting of a node. A fresh annotation has OutlineLvl, NumID and NumILvl -1.
struct StyleAnnotation {
  std::string PStyle;
  int64_t OutlineLvl = -1;  // from 0; -1 = none
  int64_t NumID = -1;       // -1 = none
  int64_t NumILvl = -1;     // list level from 0; -1 = none
  int64_t IndentLeft = 0;   // trees built from blocks hold the block's x position, whole points
  int64_t IndentFirst = 0;
  int64_t FontSize = 0;  // half-points
  bool Bold = false;
  bool Italic = false;
  bool PageBreakBefore = false;
  std::string TextAlign;
  std::string FontFamily;
  bool TOCEntry = false;
  std::string TOCTargetAnchor;
  std::string TOCPageToken;
  bool TOCDotLeader = false;
  std::vector<std::string> BookmarkNames;
  std::string ListMarker;
  double PosXPt = 0;
  double PosYPt = 0;
};

struct ImageData {
  std::string RefID;
  std::string CachePath;
  int64_t WidthEMU = 0;
  int64_t HeightEMU = 0;
  std::string AltText;
  bool IsFloating = false;
  std::string MimeType;
  std::string MediaName;
  int64_t Ordinal = 0;
};

struct ImageAsset {
  std::string RefID;
  std::string FileName;
  std::string CachePath;
  int64_t Size = 0;
};

struct InlineItem {
  std::string Type;
  std::string Text;
  std::shared_ptr<ImageData> Image;
  int64_t RunIndex = 0;
  bool IsFloating = false;
};

struct TableCell {
  std::string ParseNodeID;  // path key of the cell
  int64_t RowSpan = 0;
  int64_t ColSpan = 0;
  // The cell continues a vertical merge from the row above; its content belongs
  // to the first cell of the merge.
  bool IsVMergeContinue = false;
  std::vector<ParseNodePtr> Children;  // paragraph nodes; a nested table is a "table" node
  int64_t Row = 0;
  int64_t Col = 0;
};

struct TableData {
  std::vector<std::vector<TableCell>> Rows;
  int64_t ColCount = 0;
  std::vector<int64_t> ColWidths;
  bool HasBorder = false;
  int64_t TableOrd = 0;
};

struct ParseNode {
  std::string ParseNodeID;  // the node's path key
  std::string NodeType;     // one of the kNode* values
  std::string ParentID;     // set on DOCX table-cell paragraphs
  std::vector<ParseNodePtr> Children;
  int64_t Depth = 0;           // 0 top level, 1 table-cell paragraph
  std::u32string OriginRunes;  // not serialised; readers fall back to it when Text is empty
  std::string Text;
  std::vector<InlineItem> InlineItems;
  StyleAnnotation Style;  // always serialised
  bool IsEmpty = false;
  bool IsTOC = false;
  int64_t TOCLevel = 0;
  int64_t HeadingLevel = 0;       // from 1; 0 = none
  std::string HeadingConfidence;  // "high", "medium" or "low"
  bool IsFloating = false;
  LabelState HeadingState;
  LabelState TOCState;
  LabelState TableState;
  LabelState HardBreak;
  std::shared_ptr<TableData> Table;  // the grid of a "table" node
  std::shared_ptr<ImageData> Image;
  int64_t PageHint = 0;  // physical page from 1; 0 = unknown
  std::string PageLabel;
};

struct OutlineEntry {
  std::string ParseNodeID;
  std::string Title;
  int64_t Level = 0;
};

struct TOCEntry {
  std::string ParseNodeID;
  std::string Text;
  int64_t Level = 0;
  std::string TargetAnchor;
};

// One table-of-contents region.
struct TOCInfo {
  std::string StartParseNodeID;
  std::string EndParseNodeID;
  std::vector<TOCEntry> Entries;
};

struct SectionInfo {
  std::string StartNodeID;
  int64_t PageWidth = 0;
  int64_t PageHeight = 0;
};

// A text entry of a tree (no JSON form); built by CollectTreeTextEntries.
struct TreeTextEntry {
  std::string PathKey;  // the node id
  std::string Text;
  int64_t Level = 1;  // list level plus 1, held to 1..3; 1 without a list level
  std::string Anchor;
  bool IsTOC = false;
};

// A parse-node tree.
struct ParseDocument {
  std::string DocHash;
  std::string ParserVersion;  // tree version, such as "doc-2" or "pdf-14"
  std::string MergeVersion;
  std::vector<ParseNodePtr> Nodes;  // top-level nodes in reading order
  // Every reachable node by id; not serialised, rebuilt by RebuildNodeMap.
  std::map<std::string, ParseNodePtr> NodeMap;
  std::map<std::string, std::shared_ptr<ImageAsset>> Images;
  std::vector<SectionInfo> Sections;
  std::vector<OutlineEntry> Outline;
  std::vector<TOCInfo> TOCInfos;
  std::vector<std::string> Warnings;
  std::string StructureCapability;
  std::string StructurePassVersion;

  // Replaces NodeMap with every node reachable from Nodes (children first, then
  // table cells row by row); a node with an empty id hides itself and everything
  // below it; a later node with the same id wins.
  void RebuildNodeMap();
};
using ParseDocumentPtr = std::shared_ptr<ParseDocument>;

// ---- the parsed document -------------------------------------------------------

struct ParsedDocument;
using ParsedDocumentPtr = std::shared_ptr<ParsedDocument>;

struct ParsedDocument {
  std::string PlainText;
  std::vector<Block> Blocks;
  std::map<std::string, std::string> RawMetadata;
  std::vector<std::string> Warnings;
  std::string ParserName;
  int64_t ParseVersion = 0;
  ParseDocumentPtr Tree;        // labelled tree; may be absent
  ParseDocumentPtr EngineTree;  // the tree as the parser built it, before the structure pass

  // The form the parse cache stores: a copy field by field (the trees shared,
  // not duplicated) with Blocks emptied, so its JSON holds "blocks": null. This
  // document is not changed.
  ParsedDocumentPtr PrepareForParseCache() const;

  // Rebuilds a cached document in place: when it has no block and its tree has a
  // top-level node, Blocks become the flattening of the tree and a blank
  // PlainText becomes PlainTextFromTree. The node map is not rebuilt.
  void HydrateFromTreeCache();

  // Keeps a deep copy of the tree as the engine tree (once) and sets
  // "structure_engine_cached" to "1".
  void SnapshotEngineTree();

  // Sets Tree to a deep copy of the engine tree. Errors: "engine tree missing",
  // "clone engine tree failed" (the tree is then absent).
  Status RestoreTreeFromEngine();
};

// ---- operations of the records ---------------------------------------------------

// Every non-table node's text (or its OriginRunes), trimmed and stripped of Word
// field residue, one line each, depth first; table data visited cell by cell,
// vertical-merge continuations skipped. Absent tree: "".
std::string PlainTextFromTree(const ParseDocument* tree);

// Deep copy through the JSON form, node map rebuilt; no OriginRunes. Absent
// tree or a failed round trip: nullptr.
ParseDocumentPtr CloneParseDocument(const ParseDocument* tree);

// The document's structure capability: the tree's value, else raw metadata
// "structure_capability", else "linear" (also for nullptr).
std::string CapabilityOf(const ParsedDocument* doc);

// The report sentence telling the user how much structure a document has.
std::string CapabilityUserNoteDetailed(std::string_view capability, int64_t outlineCount,
                                       int64_t tocRegionCount, int64_t tableCount);

// The trimmed text, cut to limit runes with "…" appended when longer.
std::string previewText(std::string_view text, int64_t limit);

// RestoreTreeFromEngine for a possibly absent document: "parsed document is nil".
Status RestoreTreeFromEngine(ParsedDocument* doc);

// ---- flattening and path keys ------------------------------------------------------

// The flat blocks of a tree in reading order: one block per non-table node (its
// children are not visited), one per cell paragraph of table data (nested tables
// in place), a " " placeholder for a cell without paragraphs; ids "b%04d" of a
// running counter. A DOCX picture standing alone (an "image" node with id
// "p/0/img/<ordinal>") reads back as its figure placeholder and takes no number
// of the counter, so the blocks read from a cached tree are those of the fresh
// parse. Absent tree: empty.
std::vector<Block> flattenParseDocument(const ParseDocument* tree);

// The placeholder block of a DOCX picture without text of its own: id
// "fig%04d" and path key "p/0/img/%d" of the ordinal, type "figure", text
// "[图]", index ordinal - 1, a style with only the ordinal and relation id.
Block figurePlaceholderBlock(int64_t ordinal, std::string relId);

// The block of one node with running index n (type, style from the annotation,
// text or OriginRunes, id "b%04d", path key = node id, page = PageHint).
Block blockFromNode(const ParseNode& node, int64_t n);

// A new style carrying what blocks keep of a node's annotation.
std::shared_ptr<BlockStyle> blockStyleFromAnnotation(const ParseNode& node);

// Marks a block as a paragraph of the given cell of table.
void ensureTableStyle(Block& block, const TableData& table, const TableCell& cell);

// Marks a block as paragraph cellPara of the cell at row, col of table ord, whose
// grid is rows by cols (a style made when absent; spans 1), as the readers without
// table markup give their cells.
void markTableCellBlock(Block& block, int64_t ord, int64_t row, int64_t col, int64_t rows, int64_t cols,
                        int64_t cellPara);

// The placeholder block of a cell without paragraphs.
Block blockFromEmptyTableCell(const TableData& table, const TableCell& cell, int64_t n);

// "b%04d" of n.
std::string BlockIDFor(int64_t n);

// Gives a path key to every block that has none ("p/%d", table-cell keys,
// "doc/%d" for format "doc", "pdf/%d/%d" for "pdf", "b/"+id); keyed blocks stay.
void EnsureBlockPathKeys(std::vector<Block>& blocks, std::string_view format);

// "pdf/%d/%d" of page (1 when below 1) and index (0 when below 0).
std::string PathKeyFromPDF(int64_t page, int64_t index);

// A flat tree with one top-level node per keyed block, node map built.
ParseDocumentPtr BlocksToParseDocument(const std::vector<Block>& blocks, std::string_view version);

// BlocksToParseDocument, except that each run of consecutive keyed blocks marked
// as table cells (style IsTable) of one TableOrd becomes one "table" node "t/<ord>"
// at the place of the run: its grid has TableRows rows, each cell
// "t/<ord>/r/<row>/c/<col>" holding its blocks' nodes in order (ParentID the cell,
// depth 1), so readers without table markup give the same tree shape as DOCX.
// Rows and columns are bounded by the run's own blocks; a block placed outside
// the grid it states joins the grid as far as it reaches.
ParseDocumentPtr BlocksToParseDocumentWithTables(const std::vector<Block>& blocks, std::string_view version);

// ---- JSON forms ---------------------------------------------------------------------
// Keys in field order; omitempty members are left out when empty. An empty list
// or map of a member that is always written is written as null (the stored form
// of an absent list), and null or a missing member decodes as empty. Integral
// floats are written without a fraction ("16", not "16.0"). NodeMap and
// OriginRunes are never written. Decoding ignores unknown keys; a member of the
// wrong type is an error, never an exception.

using json::ToJson;

TENDRA_JSON_RECORD(BlockStyle, "block style",
                   json::Field("fontFamily", &R::FontFamily).OmitEmpty(),
                   json::Field("fontSizePt", &R::FontSizePt).OmitEmpty(),
                   json::Field("bold", &R::Bold).OmitEmpty(),
                   json::Field("styleName", &R::StyleName).OmitEmpty(),
                   json::Field("outlineLevel", &R::OutlineLevel).OmitEmpty(),
                   json::Field("headingLevel", &R::HeadingLevel).OmitEmpty(),
                   json::Field("lineSpacing", &R::LineSpacing).OmitEmpty(),
                   json::Field("spaceBefore", &R::SpaceBefore).OmitEmpty(),
                   json::Field("spaceAfter", &R::SpaceAfter).OmitEmpty(),
                   json::Field("isHeader", &R::IsHeader).OmitEmpty(),
                   json::Field("isFooter", &R::IsFooter).OmitEmpty(),
                   json::Field("isTable", &R::IsTable).OmitEmpty(),
                   json::Field("tableCols", &R::TableCols).OmitEmpty(),
                   json::Field("tableRows", &R::TableRows).OmitEmpty(),
                   json::Field("tocEntry", &R::TOCEntry).OmitEmpty(),
                   json::Field("tocTargetAnchor", &R::TOCTargetAnchor).OmitEmpty(),
                   json::Field("tocPageToken", &R::TOCPageToken).OmitEmpty(),
                   json::Field("tocDotLeader", &R::TOCDotLeader).OmitEmpty(),
                   json::Field("bookmarkNames", &R::BookmarkNames).OmitEmpty(),
                   json::Field("indentLevel", &R::IndentLevel).OmitEmpty(),
                   json::Field("listLevel", &R::ListLevel).OmitEmpty(),
                   json::Field("listMarker", &R::ListMarker).OmitEmpty(),
                   json::Field("tableCellMerged", &R::TableCellMerged).OmitEmpty(),
                   json::Field("tableOrd", &R::TableOrd).OmitEmpty(),
                   json::Field("tableRow", &R::TableRow).OmitEmpty(),
                   json::Field("tableCol", &R::TableCol).OmitEmpty(),
                   json::Field("tableCellPara", &R::TableCellPara).OmitEmpty(),
                   json::Field("tableColSpan", &R::TableColSpan).OmitEmpty(),
                   json::Field("tableRowSpan", &R::TableRowSpan).OmitEmpty(),
                   json::Field("figureOrdinal", &R::FigureOrdinal).OmitEmpty(),
                   json::Field("imageRelId", &R::ImageRelID).OmitEmpty(),
                   json::Field("imageMediaName", &R::ImageMediaName).OmitEmpty(),
                   json::Field("posXPt", &R::PosXPt).OmitEmpty(),
                   json::Field("posYPt", &R::PosYPt).OmitEmpty())

TENDRA_JSON_RECORD(Block, "block",
                   json::Field("blockId", &R::BlockID).OmitEmpty(),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("type", &R::Type),
                   json::Field("text", &R::Text),
                   json::Field("page", &R::Page),
                   json::Field("pageLabel", &R::PageLabel).OmitEmpty(),
                   json::Field("index", &R::Index),
                   json::Field("style", &R::Style).OmitEmpty())

TENDRA_JSON_RECORD(StyleAnnotation, "style",
                   json::Field("pStyle", &R::PStyle).OmitEmpty(),
                   json::Field("outlineLvl", &R::OutlineLvl),
                   json::Field("numId", &R::NumID),
                   json::Field("numILvl", &R::NumILvl),
                   json::Field("indentLeft", &R::IndentLeft).OmitEmpty(),
                   json::Field("indentFirst", &R::IndentFirst).OmitEmpty(),
                   json::Field("fontSize", &R::FontSize).OmitEmpty(),
                   json::Field("bold", &R::Bold).OmitEmpty(),
                   json::Field("italic", &R::Italic).OmitEmpty(),
                   json::Field("pageBreakBefore", &R::PageBreakBefore).OmitEmpty(),
                   json::Field("textAlign", &R::TextAlign).OmitEmpty(),
                   json::Field("fontFamily", &R::FontFamily).OmitEmpty(),
                   json::Field("tocEntry", &R::TOCEntry).OmitEmpty(),
                   json::Field("tocTargetAnchor", &R::TOCTargetAnchor).OmitEmpty(),
                   json::Field("tocPageToken", &R::TOCPageToken).OmitEmpty(),
                   json::Field("tocDotLeader", &R::TOCDotLeader).OmitEmpty(),
                   json::Field("bookmarkNames", &R::BookmarkNames).OmitEmpty(),
                   json::Field("listMarker", &R::ListMarker).OmitEmpty(),
                   json::Field("posXPt", &R::PosXPt).OmitEmpty(),
                   json::Field("posYPt", &R::PosYPt).OmitEmpty())

TENDRA_JSON_RECORD(ImageData, "image",
                   json::Field("refId", &R::RefID).OmitEmpty(),
                   json::Field("cachePath", &R::CachePath).OmitEmpty(),
                   json::Field("widthEmu", &R::WidthEMU).OmitEmpty(),
                   json::Field("heightEmu", &R::HeightEMU).OmitEmpty(),
                   json::Field("altText", &R::AltText).OmitEmpty(),
                   json::Field("isFloating", &R::IsFloating).OmitEmpty(),
                   json::Field("mimeType", &R::MimeType).OmitEmpty(),
                   json::Field("mediaName", &R::MediaName).OmitEmpty(),
                   json::Field("ordinal", &R::Ordinal).OmitEmpty())

TENDRA_JSON_RECORD(ImageAsset, "tree.images",
                   json::Field("refId", &R::RefID),
                   json::Field("fileName", &R::FileName).OmitEmpty(),
                   json::Field("cachePath", &R::CachePath).OmitEmpty(),
                   json::Field("size", &R::Size).OmitEmpty())

TENDRA_JSON_RECORD(InlineItem, "inline item",
                   json::Field("type", &R::Type),
                   json::Field("text", &R::Text).OmitEmpty(),
                   json::Field("image", &R::Image).OmitEmpty(),
                   json::Field("runIndex", &R::RunIndex).OmitEmpty(),
                   json::Field("isFloating", &R::IsFloating).OmitEmpty())

TENDRA_JSON_RECORD(TableCell, "table cell",
                   json::Field("parseNodeId", &R::ParseNodeID),
                   json::Field("rowSpan", &R::RowSpan),
                   json::Field("colSpan", &R::ColSpan),
                   json::Field("isVMergeContinue", &R::IsVMergeContinue).OmitEmpty(),
                   json::Field("children", &R::Children).OmitEmpty(),
                   json::Field("row", &R::Row),
                   json::Field("col", &R::Col))

TENDRA_JSON_RECORD(TableData, "table",
                   json::Field("rows", &R::Rows).OrNull().RowsOrNull(),
                   json::Field("colCount", &R::ColCount),
                   json::Field("colWidths", &R::ColWidths).OmitEmpty(),
                   json::Field("hasBorder", &R::HasBorder).OmitEmpty(),
                   json::Field("tableOrd", &R::TableOrd))

TENDRA_JSON_RECORD(ParseNode, "node",
                   json::Field("parseNodeId", &R::ParseNodeID),
                   json::Field("nodeType", &R::NodeType),
                   json::Field("parentId", &R::ParentID).OmitEmpty(),
                   json::Field("children", &R::Children).OmitEmpty(),
                   json::Field("depth", &R::Depth),
                   json::Field("text", &R::Text).OmitEmpty(),
                   json::Field("inlineItems", &R::InlineItems).OmitEmpty(),
                   json::Field("style", &R::Style),
                   json::Field("isEmpty", &R::IsEmpty).OmitEmpty(),
                   json::Field("isToc", &R::IsTOC).OmitEmpty(),
                   json::Field("tocLevel", &R::TOCLevel).OmitEmpty(),
                   json::Field("headingLevel", &R::HeadingLevel).OmitEmpty(),
                   json::Field("headingConfidence", &R::HeadingConfidence).OmitEmpty(),
                   json::Field("isFloating", &R::IsFloating).OmitEmpty(),
                   json::Field("headingState", &R::HeadingState).OmitEmpty(),
                   json::Field("tocState", &R::TOCState).OmitEmpty(),
                   json::Field("tableState", &R::TableState).OmitEmpty(),
                   json::Field("hardBreak", &R::HardBreak).OmitEmpty(),
                   json::Field("table", &R::Table).OmitEmpty(),
                   json::Field("image", &R::Image).OmitEmpty(),
                   json::Field("pageHint", &R::PageHint).OmitEmpty(),
                   json::Field("pageLabel", &R::PageLabel).OmitEmpty())

TENDRA_JSON_RECORD(OutlineEntry, "tree.outline",
                   json::Field("parseNodeId", &R::ParseNodeID).OmitEmpty(),
                   json::Field("title", &R::Title).OmitEmpty(),
                   json::Field("level", &R::Level).OmitEmpty())

TENDRA_JSON_RECORD(TOCEntry, "tree.tocInfos.entries",
                   json::Field("parseNodeId", &R::ParseNodeID).OmitEmpty(),
                   json::Field("text", &R::Text).OmitEmpty(),
                   json::Field("level", &R::Level).OmitEmpty(),
                   json::Field("targetAnchor", &R::TargetAnchor).OmitEmpty())

TENDRA_JSON_RECORD(TOCInfo, "tree.tocInfos",
                   json::Field("startParseNodeId", &R::StartParseNodeID).OmitEmpty(),
                   json::Field("endParseNodeId", &R::EndParseNodeID).OmitEmpty(),
                   json::Field("entries", &R::Entries).OmitEmpty())

TENDRA_JSON_RECORD(SectionInfo, "tree.sections",
                   json::Field("startNodeId", &R::StartNodeID).OmitEmpty(),
                   json::Field("pageWidth", &R::PageWidth).OmitEmpty(),
                   json::Field("pageHeight", &R::PageHeight).OmitEmpty())

TENDRA_JSON_RECORD(ParseDocument, "tree",
                   json::Field("docHash", &R::DocHash).OmitEmpty(),
                   json::Field("parserVersion", &R::ParserVersion).OmitEmpty(),
                   json::Field("mergeVersion", &R::MergeVersion).OmitEmpty(),
                   json::Field("nodes", &R::Nodes).OrNull(),
                   json::Field("images", &R::Images).OmitEmpty(),
                   json::Field("sections", &R::Sections).OmitEmpty(),
                   json::Field("outline", &R::Outline).OmitEmpty(),
                   json::Field("tocInfos", &R::TOCInfos).OmitEmpty(),
                   json::Field("warnings", &R::Warnings).OmitEmpty(),
                   json::Field("structureCapability", &R::StructureCapability).OmitEmpty(),
                   json::Field("structurePassVersion", &R::StructurePassVersion).OmitEmpty())

TENDRA_JSON_RECORD(ParsedDocument, "parsed document",
                   json::Field("plainText", &R::PlainText),
                   json::Field("blocks", &R::Blocks).OrNull(),
                   json::Field("rawMetadata", &R::RawMetadata).OrNull(),
                   json::Field("warnings", &R::Warnings).OrNull(),
                   json::Field("parserName", &R::ParserName),
                   json::Field("parseVersion", &R::ParseVersion),
                   json::Field("tree", &R::Tree).OmitEmpty(),
                   json::Field("engineTree", &R::EngineTree).OmitEmpty())

// The node map of the result is rebuilt.
Result<ParseDocumentPtr> ParseDocumentFromJson(const Json& j);
// Trees decoded with their node maps rebuilt; no hydration.
Result<ParsedDocumentPtr> ParsedDocumentFromJson(const Json& j);

// Compact JSON text of a document (the cache stores PrepareForParseCache of it).
std::string EncodeParsedDocument(const ParsedDocument& d);
// Decodes JSON text (malformed text, nesting deeper than 512 or wrong member
// types are errors). No hydration: a cache reader calls HydrateFromTreeCache.
Result<ParsedDocumentPtr> DecodeParsedDocument(std::string_view text);

// ---- interfaces ----------------------------------------------------------------------

// A document parser. Implementations hold no state and are safe to call from
// several threads at once.
class Parser {
 public:
  virtual ~Parser() = default;
  // The parser's name, also written to ParserName.
  virtual std::string Name() const = 0;
  // Parses the file; on success the document is never nullptr.
  virtual Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const = 0;
  // File extensions handled, each with a leading dot (".doc").
  virtual std::vector<std::string> SupportedFormats() const = 0;
};

// The parse cache. Put stores the JSON of PrepareForParseCache of the document
// together with its ParserName and ParseVersion; Get and GetByContentHash decode
// a stored entry into a new document, call HydrateFromTreeCache on it and return
// it; with nothing stored they return nullptr and no error.
class Cache {
 public:
  virtual ~Cache() = default;
  virtual Status Delete(const CancelToken& ctx, const std::string& documentID) = 0;
  virtual Result<ParsedDocumentPtr> Get(const CancelToken& ctx, const std::string& documentID,
                                        const std::string& contentHash) = 0;
  // The newest entry with that content hash.
  virtual Result<ParsedDocumentPtr> GetByContentHash(const CancelToken& ctx,
                                                     const std::string& contentHash) = 0;
  virtual Status Put(const CancelToken& ctx, const std::string& documentID,
                     const std::string& contentHash, const ParsedDocument& doc) = 0;
};

}  // namespace tendra::parse
