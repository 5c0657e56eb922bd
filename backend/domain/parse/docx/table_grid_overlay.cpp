/*
 * Builds a grid model for each table, either by streaming the main document part or from a
 * document tree already read, and writes the models' positions, spans and path ids onto the parse
 * tree. ReadTable collects cells and merge continuations, and row spans are worked out once the
 * whole table is known. Ordinals must be assigned over the complete list before an overlay,
 * because a model finds its node by ordinal alone. The overlay then descends level by level, each
 * table handing its nested models to its nested nodes. Both ways of building models must count
 * alike, or the ordinals and grid columns drift apart.
 */
#include "backend/domain/parse/docx/table_grid_overlay.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/domain/parse/docx/quenbar_tree.h"
#include "backend/platform/docxtree/docxtree.h"

namespace tendra::parse::docx {
namespace {


// Wrappers the tree reader looks through inside tables.
bool IsTableWrapper(std::string_view name) { return name == "sdt" || name == "sdtContent" || name == "customXml"; }

// Passed by reference through the recursion, so nested tables draw on the same budget as the table
// holding them. Only a reference to the limits is kept, so they must outlive the read.
struct ReadContext {
  const TableGridLimits& limits;
  int64_t counted = 0;  // cells and rows so far

  Status Count() {
    // A count equal to the limit still passes: with maxCells 8 the eighth row or cell is accepted
    // and the ninth fails.
    if (++counted > limits.maxCells) {
      return Fail(fmt::format("document.xml: more than {} table cells", limits.maxCells));
    }
    return Ok();
  }
};

// Consumes the element whose start tag was just read.
Status SkipElement(xml::TokenReader& reader) {
  // Starts at 1 for the element already opened. Start tags of every name raise it, so an inner
  // element of the same name does not end the skip early.
  size_t depth = 1;
  while (depth > 0) {
    auto tok = reader.Next();
    if (!tok) return std::unexpected(tok.error());
    if (*tok == nullptr) return Ok();
    if ((*tok)->kind == xml::TokenKind::kStartElement) ++depth;
    if ((*tok)->kind == xml::TokenKind::kEndElement) --depth;
  }
  return Ok();
}

// Yields 0 when the text does not begin with a number or the number overflows int64_t. The caller
// ignores values below 2, so such a cell keeps span 1. Digits followed by other characters still
// parse, because from_chars stops at the first character it cannot use. The cap bounds how far one
// cell can push the grid column.
int64_t ParseGridSpan(std::string_view text) {
  text = text::TrimSpace(text);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc()) return 0;
  return std::min<int64_t>(v, docxtree::kMaxGridSpan);
}

// Consumes the table's own end tag as well, so a caller must not track that end in its own depth
// or stack. Nested tables are read by recursion and share ctx, while row, grid column and open
// elements are local to each table.
Result<xmlTableModel> ReadTable(xml::TokenReader& reader, ReadContext& ctx, int64_t depth) {
  if (depth > ctx.limits.maxDepth) {
    return Fail(fmt::format("document.xml: tables nested deeper than {}", ctx.limits.maxDepth));
  }
  xmlTableModel model;
  // The first row start raises this to 0, so rows are numbered from 0.
  int64_t row = -1;
  int64_t gridCol = 0;
  std::optional<xmlTableCell> cell;
  bool continuing = false;
  std::vector<std::string> open;  // elements open inside this table, nested tables excepted

  // Files the pending cell and clears it, so calling this again without a new cell does nothing.
  // Continuing cells use up the budget too, though only their position is kept and the tables
  // nested in them are dropped with them.
  auto finishCell = [&]() -> Status {
    if (!cell) return Ok();
    if (auto st = ctx.Count(); !st) return st;
    cell->ColSpan = std::max<int64_t>(cell->ColSpan, 1);
    cell->RowSpan = std::max<int64_t>(cell->RowSpan, 1);
    if (continuing) {
      model.Continuations.insert({cell->Row, cell->Col});
    } else {
      model.Cells.push_back(std::move(*cell));
    }
    cell.reset();
    continuing = false;
    return Ok();
  };
  auto finishTable = [&]() -> Result<xmlTableModel> {
    if (auto st = finishCell(); !st) return std::unexpected(st.error());
    // Must wait until the table is complete: a row span depends on the row count and on
    // continuations found in later rows.
    fillXMLTableRowSpans(model);
    // A table whose rows hold no cells has no measured width, so the declared grid columns stand
    // in for it.
    if (model.Cols < 1) model.Cols = model.GridColDefs;
    return std::move(model);
  };
  // A nested table counts when it stands in a cell (wrappers aside), as the tree
  // reader sees it; one in a text box of a cell paragraph does not.
  // The cell's own properties, not the former ones of a tracked change
  // (w:tcPrChange), which the tree reader does not see either.
  auto inCellProps = [&] { return open.size() >= 2 && open.back() == "tcPr" && open[open.size() - 2] == "tc"; };
  auto inCell = [&] {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (IsTableWrapper(*it)) continue;
      return *it == "tc";
    }
    return false;
  };

  for (;;) {
    auto tok = reader.Next();
    if (!tok) return std::unexpected(tok.error());
    const xml::Token* t = *tok;
    if (t == nullptr) return finishTable();
    if (t->kind == xml::TokenKind::kStartElement) {
      std::string_view name = t->name;
      if (name == "tbl") {
        if (!inCell()) {
          if (auto st = SkipElement(reader); !st) return std::unexpected(st.error());
          continue;
        }
        // The recursive call also reads the nested end tag. That is why a table is never pushed on
        // the open stack, and why this branch leaves before the push below.
        auto nested = ReadTable(reader, ctx, depth + 1);
        if (!nested) return nested;
        if (cell) {
          cell->Nested.push_back(std::move(*nested));
        } else {
          model.Nested.push_back(std::move(*nested));
        }
        continue;
      }
      if (name == "tr") {
        if (auto st = finishCell(); !st) return std::unexpected(st.error());
        if (auto st = ctx.Count(); !st) return std::unexpected(st.error());
        // Computed before row moves on: for the first row, row is -1 and Rows becomes 1.
        model.Rows = std::max(model.Rows, row + 2);
        ++row;
        gridCol = 0;
      } else if (name == "tc") {
        if (auto st = finishCell(); !st) return std::unexpected(st.error());
        // Col is the sum of the spans before this cell in its row, not its position: after a cell
        // spanning 2, the second cell gets column 2.
        cell = xmlTableCell{.Row = row, .Col = gridCol};
      } else if (name == "vMerge" && inCellProps() && cell) {
        std::optional<std::string> val(std::string(t->Attr("val")));
        if (isVMergeContinueValue(val)) continuing = true;
      } else if (name == "gridSpan" && inCellProps() && cell) {
        if (const int64_t span = ParseGridSpan(t->Attr("val")); span > 1) cell->ColSpan = span;
      } else if (name == "gridCol") {
        ++model.GridColDefs;
      }
      // Pushed only after the checks above, so inCellProps sees the ancestors of the current
      // element and not the element itself.
      open.emplace_back(name);
      continue;
    }
    if (t->kind == xml::TokenKind::kEndElement) {
      // Each start tag pushed here is popped by its own end tag, and nested or skipped tables
      // consume theirs, so an end tag met with an empty stack can only close this table.
      if (open.empty()) return finishTable();  // this table's own end
      open.pop_back();
      if (t->name == "tc" && cell) {
        // The column must advance before finishCell, which moves the cell out or resets it.
        // Continuing cells advance it too, so the cells to their right keep their true grid
        // column.
        gridCol += std::max<int64_t>(cell->ColSpan, 1);
        model.Cols = std::max(model.Cols, gridCol);
        if (auto st = finishCell(); !st) return std::unexpected(st.error());
      }
    }
  }
}

// Numbers a table before the tables inside it, and those before the next sibling: an outer table
// gets 0, the one in its cell 1, the following body table 2.
void AssignOrds(std::vector<xmlTableModel>& models, int64_t& counter) {
  for (xmlTableModel& m : models) {
    m.Ord = counter++;
    AssignOrds(m.Nested, counter);
    for (xmlTableCell& c : m.Cells) AssignOrds(c.Nested, counter);
  }
}

}  // namespace

// The model comes back with its ordinals still 0; numbering needs the whole list and is a separate
// step.
Result<xmlTableModel> parseOneXMLTable(xml::TokenReader& reader, const TableGridLimits& limits) {
  ReadContext ctx{limits};
  return ReadTable(reader, ctx, 1);
}

Result<std::vector<xmlTableModel>> parseBodyXMLTables(xml::TokenReader& reader, const TableGridLimits& limits) {
  // One context for the whole body, so the cell limit applies to all its tables together and not
  // to each one.
  ReadContext ctx{limits};
  std::vector<xmlTableModel> models;
  bool inBody = false;
  size_t depthInBody = 0;  // elements open below body
  for (;;) {
    auto tok = reader.Next();
    if (!tok) return std::unexpected(tok.error());
    const xml::Token* t = *tok;
    if (t == nullptr) return models;
    if (t->kind == xml::TokenKind::kStartElement) {
      if (!inBody) {
        if (t->name == "body") {
          inBody = true;
          depthInBody = 0;
        }
        continue;
      }
      if (t->name == "tbl") {
        if (depthInBody == 0) {
          // ReadTable takes the end tag along with the start tag, so depthInBody stays unchanged
          // across a table.
          auto model = ReadTable(reader, ctx, 1);
          if (!model) return std::unexpected(model.error());
          models.push_back(std::move(*model));
        } else {
          // Inside a content control or a text box: not a table of the tree.
          if (auto st = SkipElement(reader); !st) return std::unexpected(st.error());
        }
        continue;
      }
      ++depthInBody;
    } else if (t->kind == xml::TokenKind::kEndElement && inBody) {
      if (depthInBody == 0) {
        inBody = false;
      } else {
        --depthInBody;
      }
    }
  }
}

namespace {

// Tree-based counterpart of ReadTable. A change to how spans, continuations or nested tables are
// counted there has to be made here as well.
xmlTableModel ModelOfTable(const docxtree::Table& table) {
  xmlTableModel model;
  model.GridColDefs = table.gridColumns;
  model.Rows = static_cast<int64_t>(table.rows.size());
  for (size_t r = 0; r < table.rows.size(); ++r) {
    int64_t gridCol = 0;
    for (const docxtree::Cell& c : table.rows[r].cells) {
      xmlTableCell cell{.Row = static_cast<int64_t>(r), .Col = gridCol};
      if (c.properties && c.properties->gridSpan > 1) cell.ColSpan = c.properties->gridSpan;
      // Done before the continuation check, since a continuing cell still occupies its grid
      // columns.
      gridCol += cell.ColSpan;
      model.Cols = std::max(model.Cols, gridCol);
      if (c.properties && isVMergeContinueValue(c.properties->vMerge)) {
        // A continuing cell is no cell region; its content is not the tree's either.
        model.Continuations.insert({cell.Row, cell.Col});
        continue;
      }
      for (const docxtree::Table& nested : c.tables) cell.Nested.push_back(ModelOfTable(nested));
      model.Cells.push_back(std::move(cell));
    }
  }
  fillXMLTableRowSpans(model);
  if (model.Cols < 1) model.Cols = model.GridColDefs;
  return model;
}

}  // namespace

std::vector<xmlTableModel> tableModelsFromDocument(const docxtree::Document& document) {
  std::vector<xmlTableModel> models;
  for (const docxtree::BodyItem& item : document.body) {
    if (item.kind == docxtree::ItemKind::kTable) models.push_back(ModelOfTable(item.table));
  }
  assignTableOrds(models);
  return models;
}

// Counts the unbroken run of continuing cells below each cell in the same starting column. With a
// cell at (0,2) and continuations at (1,2) and (2,2) the span is 3; a gap at row 1 would leave it
// at 1.
void fillXMLTableRowSpans(xmlTableModel& model) {
  for (xmlTableCell& cell : model.Cells) {
    int64_t span = 1;
    for (int64_t r = cell.Row + 1; r < model.Rows; ++r) {
      if (!model.Continuations.contains({r, cell.Col})) break;
      ++span;
    }
    cell.RowSpan = span;
  }
}

void assignTableOrds(std::vector<xmlTableModel>& models) {
  int64_t counter = 0;
  AssignOrds(models, counter);
}

Result<std::vector<xmlTableModel>> loadBodyXMLTableModels(const docxtree::Package& package,
                                                           const TableGridLimits& limits) {
  if (package.Archive().Find(package.Main().name) == nullptr) return Fail("document.xml missing");
  auto bytes = package.MainBytes();
  if (!bytes) return std::unexpected(bytes.error());
  auto reader = xml::TokenReader::FromString(*bytes);
  auto models = parseBodyXMLTables(reader, limits);
  if (!models) return models;
  // Numbering waits for the full list, because one counter runs across all body tables and their
  // nested ones.
  assignTableOrds(*models);
  return models;
}

Result<std::vector<xmlTableModel>> loadBodyXMLTableModels(const std::string& path, const TableGridLimits& limits) {
  auto package = docxtree::Package::Open(path);
  if (!package) return std::unexpected(package.error());
  return loadBodyXMLTableModels(*package, limits);
}

void pathKeyOverlayGridOntoTable(TableData& table, const xmlTableModel& model) {
  // Points into table.Rows, so the rows must not be resized while the index is in use. It is
  // filled completely from the tree's own spans before any cell is changed.
  std::map<std::pair<int64_t, int64_t>, TableCell*> index;
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    int64_t gridCol = 0;
    for (TableCell& cell : table.Rows[r]) {
      const int64_t rowKey = cell.Row >= 0 ? cell.Row : static_cast<int64_t>(r);
      // A continuing cell is left out, so no model can be written onto it, but its span still
      // moves the column on.
      if (!cell.IsVMergeContinue) index[{rowKey, gridCol}] = &cell;
      gridCol += std::max<int64_t>(cell.ColSpan, 1);
    }
  }
  for (const xmlTableCell& m : model.Cells) {
    auto it = index.find({m.Row, m.Col});
    if (it == index.end()) continue;
    TableCell& cell = *it->second;
    cell.Row = m.Row;
    cell.Col = m.Col;
    cell.ColSpan = std::max<int64_t>(m.ColSpan, 1);
    cell.RowSpan = std::max<int64_t>(m.RowSpan, 1);
    cell.IsVMergeContinue = false;
    cell.ParseNodeID = fmt::format("t/{}/r/{}/c/{}", table.TableOrd, m.Row, m.Col);
    // k is the position among all children, so an empty slot leaves a gap in the ids and does not
    // renumber the ones after it. A nested table node gets its id here too, from its place in the
    // cell.
    for (size_t k = 0; k < cell.Children.size(); ++k) {
      if (!cell.Children[k]) continue;
      cell.Children[k]->ParseNodeID = fmt::format("{}/p/{}", cell.ParseNodeID, k);
      cell.Children[k]->ParentID = cell.ParseNodeID;
    }
  }
  // The measured width wins over the declared one; if both are 0, the tree's own ColCount stays.
  if (model.Cols >= 1) {
    table.ColCount = model.Cols;
  } else if (model.GridColDefs >= 1) {
    table.ColCount = model.GridColDefs;
  }
}

namespace {

// Adds a node before going into its table, which gives the pre-order. The start node is neither
// collected nor entered again if it turns up among the children.
void CollectNested(const ParseNode& start, const TableData& table, std::vector<ParseNodePtr>& out) {
  for (const auto& row : table.Rows) {
    for (const TableCell& cell : row) {
      for (const ParseNodePtr& child : cell.Children) {
        if (!child) continue;
        if (child->NodeType == kNodeTable && child.get() != &start) out.push_back(child);
        if (child->Table && child.get() != &start) CollectNested(start, *child->Table, out);
      }
    }
  }
}

}  // namespace

std::vector<ParseNodePtr> collectNestedTableNodes(const ParseNode& node) {
  std::vector<ParseNodePtr> out;
  if (node.Table) CollectNested(node, *node.Table, out);
  return out;
}

void overlayOneTableGrid(ParseNode& node, const xmlTableModel& model) {
  if (!node.Table) return;
  pathKeyOverlayGridOntoTable(*node.Table, model);
  std::vector<ParseNodePtr> nestedNodes = collectNestedTableNodes(node);
  // These are the directly nested models only, while nestedNodes holds every depth. Deeper nodes
  // find no match at this level and are reached when their parent table is overlaid.
  std::vector<xmlTableModel> nestedModels = model.Nested;
  for (const xmlTableCell& cell : model.Cells) {
    nestedModels.insert(nestedModels.end(), cell.Nested.begin(), cell.Nested.end());
  }
  applyXMLTableModels(nestedNodes, nestedModels);
}

void applyXMLTableModels(const std::vector<ParseNodePtr>& nodes, const std::vector<xmlTableModel>& models) {
  // If two nodes carry the same ordinal, the later one takes the entry and the earlier one gets no
  // overlay.
  std::map<int64_t, ParseNode*> byOrd;
  for (const ParseNodePtr& node : nodes) {
    if (node && node->Table) byOrd[node->Table->TableOrd] = node.get();
  }
  for (const xmlTableModel& model : models) {
    auto it = byOrd.find(model.Ord);
    if (it != byOrd.end()) overlayOneTableGrid(*it->second, model);
  }
}

TableGridOverlayResult applyTableGridOverlay(const std::vector<xmlTableModel>& models, ParseDocument* tree) {
  // Checked before the tree is looked at, so a body without tables leaves even the node map as it
  // was. A null tree with models present still ends as ok.
  if (models.empty()) return {kOverlaySkipped, kOverlayNoXMLTables};
  if (tree != nullptr) {
    std::vector<ParseNodePtr> tables;
    for (const ParseNodePtr& node : tree->Nodes) {
      if (node && node->NodeType == kNodeTable) tables.push_back(node);
    }
    applyXMLTableModels(tables, models);
    // Cell and child ids changed; the map must name them as they are now.
    tree->RebuildNodeMap();
  }
  return {kOverlayOK, ""};
}

TableGridOverlayResult applyTableGridOverlayOnce(const docxtree::Package& package, ParseDocument* tree) {
  // The models are read in full before the tree is touched, so an error halfway through the part
  // cannot leave a half-updated tree.
  auto models = loadBodyXMLTableModels(package);
  if (!models) return {kOverlayFailed, models.error().Text()};
  return applyTableGridOverlay(*models, tree);
}

TableGridOverlayResult applyTableGridOverlayOnce(const std::string& path, ParseDocument* tree) {
  auto package = docxtree::Package::Open(path);
  if (!package) return {kOverlayFailed, package.error().Text()};
  return applyTableGridOverlayOnce(*package, tree);
}

TableGridOverlayResult classifyTableGridOverlay(CancelToken /*cancel*/, const docxtree::Package& package,
                                                ParseDocument* tree) {
  return applyTableGridOverlayOnce(package, tree);
}

TableGridOverlayResult classifyTableGridOverlay(CancelToken /*cancel*/, const std::string& path, ParseDocument* tree) {
  return applyTableGridOverlayOnce(path, tree);
}

}  // namespace tendra::parse::docx
