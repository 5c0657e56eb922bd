// The table-grid overlay: a second, streaming reading of the tables of
// the main document part that gives every cell of the DOM engine's tree its grid
// column, column span and row span (from the vertical merges of the same grid
// column) and positional path keys ("t/T/r/R/c/C", children ".../p/K").
//
// Tables pair with tree tables by ordinal: one depth-first count over the body,
// the same order in which the tree numbers its tables. Only the tables the tree
// itself holds are counted (tables standing in the body, and tables in cells),
// so a table inside a body-level content control or a text box, which the tree
// leaves out, does not shift the ordinals of the tables after it.
//
// Outcomes: "failed" (detail: the error text) when document.xml cannot be opened
// or read as XML, or holds more table cells or deeper nesting than the limits
// allow; the tree is then untouched. "skipped" ("no_xml_tables") when the body
// holds no table. "ok" (empty detail) when the models were applied, also when no
// tree table found its model; the tree's node map is then rebuilt. Models and
// nodes without a partner are left alone. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/docxtree.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

inline constexpr const char* kOverlayOK = "ok";
inline constexpr const char* kOverlaySkipped = "skipped";
inline constexpr const char* kOverlayFailed = "failed";
inline constexpr const char* kOverlayNoXMLTables = "no_xml_tables";

struct xmlTableModel;

// A cell that starts a cell region (cells continuing a vertical merge are not kept).
struct xmlTableCell {
  int64_t Row = 0;      // from 0
  int64_t Col = 0;      // grid column, from 0
  int64_t ColSpan = 1;  // at least 1
  int64_t RowSpan = 1;  // at least 1
  std::vector<xmlTableModel> Nested;
};

struct xmlTableModel {
  int64_t Ord = 0;   // depth-first ordinal over the body
  int64_t Rows = 0;
  int64_t Cols = 0;  // the widest row, in grid columns
  std::vector<xmlTableCell> Cells;   // in document order
  std::vector<xmlTableModel> Nested;  // tables in the table outside any cell
  int64_t GridColDefs = 0;            // number of w:gridCol
  std::set<std::pair<int64_t, int64_t>> Continuations;  // (row, grid column) of continuing cells
};

struct TableGridOverlayResult {
  std::string outcome;  // kOverlayOK, kOverlaySkipped or kOverlayFailed
  std::string detail;
};

// Bounds on what one reading keeps.
struct TableGridLimits {
  int64_t maxCells = 4'000'000;  // cells and rows of all tables together
  int64_t maxDepth = 64;         // a top-level table has depth 1
};

// The overlay for one parse; the cancellation token is checked by the caller's
// parse, not here.
TableGridOverlayResult classifyTableGridOverlay(CancelToken cancel, const std::string& path, ParseDocument* tree);
TableGridOverlayResult classifyTableGridOverlay(CancelToken cancel, const docxtree::Package& package,
                                                ParseDocument* tree);

// Reads the models of the package's main part and overlays them on the top-level
// table nodes of tree.
TableGridOverlayResult applyTableGridOverlayOnce(const std::string& path, ParseDocument* tree);
TableGridOverlayResult applyTableGridOverlayOnce(const docxtree::Package& package, ParseDocument* tree);
// The overlay from the models of an already read body; it cannot fail.
TableGridOverlayResult applyTableGridOverlay(const std::vector<xmlTableModel>& models, ParseDocument* tree);

// The numbered table models of the body of the main part. Errors: "document.xml
// missing" when the package has no main part, else the archive's, the entry's or
// the XML reader's own error.
Result<std::vector<xmlTableModel>> loadBodyXMLTableModels(const std::string& path,
                                                           const TableGridLimits& limits = {});
Result<std::vector<xmlTableModel>> loadBodyXMLTableModels(const docxtree::Package& package,
                                                           const TableGridLimits& limits = {});

// The numbered table models of a body the document-tree reader has already read:
// the same models loadBodyXMLTableModels streams from the same part (the reader
// keeps exactly the tables, rows, cells, spans and merges the stream counts), so
// one parse reads its main part once for both.
std::vector<xmlTableModel> tableModelsFromDocument(const docxtree::Document& document);

// The outermost tables of the body in document order, nested ones inside them.
Result<std::vector<xmlTableModel>> parseBodyXMLTables(xml::TokenReader& reader, const TableGridLimits& limits = {});

// Reads one table; the reader stands just after its start tag.
Result<xmlTableModel> parseOneXMLTable(xml::TokenReader& reader, const TableGridLimits& limits = {});

void fillXMLTableRowSpans(xmlTableModel& model);
void assignTableOrds(std::vector<xmlTableModel>& models);

// Overlays each model on the node with the same table ordinal.
void applyXMLTableModels(const std::vector<ParseNodePtr>& nodes, const std::vector<xmlTableModel>& models);
void overlayOneTableGrid(ParseNode& node, const xmlTableModel& model);

// Cells pair with model cells by (row, grid column), the tree cell's grid column
// being the sum of the spans of the cells before it in its row: a cell after a
// spanning cell meets the model cell of the same cell.
void pathKeyOverlayGridOntoTable(TableData& table, const xmlTableModel& model);

// The table nodes nested in node's table at any depth, depth-first pre-order.
std::vector<ParseNodePtr> collectNestedTableNodes(const ParseNode& node);

}  // namespace tendra::parse::docx
