/*
 * Walks a document body once and turns it into the parse tree. buildParseTreeFromQuenbar hands
 * each paragraph or table to its own builder, and both get text, type and style from
 * quenbarParagraphBlock, whose Block is then copied into a node. Table building recurses into
 * nested tables and passes the next free ordinal back to its caller, which must carry it on to
 * keep table ids unique. The node map is rebuilt last, when the nodes are in place.
 */
#include "backend/domain/parse/docx/quenbar_tree.h"

#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/list_marker.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {
namespace {

// Asks the properties and not the node type, so a numbered heading still gets its list level.
bool HasNumbering(const docxtree::Paragraph& paragraph) {
  return paragraph.properties && paragraph.properties->hasNumbering;
}

// Has no case for TOC entries: quenbarParagraphNode sets that type itself afterwards, while a TOC
// entry in a cell stays a paragraph with IsTOC set.
const char* NodeTypeOfBlock(const Block& block) {
  if (block.Type == kBlockList) return kNodeList;
  if (block.Type == kBlockHeading) return kNodeHeading;
  return kNodeParagraph;
}

// The node of a cell paragraph; the top-level form differs in its annotation.
ParseNodePtr CellParagraphNode(const Block& block, const std::string& cellId, int64_t k) {
  auto node = std::make_shared<ParseNode>();
  node->ParseNodeID = fmt::format("{}/p/{}", cellId, k);
  node->NodeType = NodeTypeOfBlock(block);
  node->ParentID = cellId;
  node->Depth = 1;
  node->Text = block.Text;
  node->OriginRunes = utf8::ToRunes(block.Text);
  // The block must carry a style; quenbarParagraphBlock creates one for each block it returns.
  const BlockStyle& style = *block.Style;
  node->Style.PStyle = style.StyleName;
  node->Style.TOCEntry = style.TOCEntry;
  // The annotation counts in half-points: 10.5 pt becomes 21, and halves are exact in a double, so
  // the cast loses nothing.
  if (style.FontSizePt > 0) node->Style.FontSize = static_cast<int64_t>(style.FontSizePt * 2);
  if (style.OutlineLevel > 0) node->Style.OutlineLvl = style.OutlineLevel;
  node->HeadingLevel = style.HeadingLevel;
  node->IsTOC = style.TOCEntry;
  return node;
}

}  // namespace

// An absent value means no merge at all, but a present and empty one means "continue", as in
// WordprocessingML, where the attribute may be omitted. "restart" gives false and so starts a new
// span.
bool isVMergeContinueValue(const std::optional<std::string>& vMerge) {
  if (!vMerge) return false;
  const std::string v = unicode::ToLower(text::TrimSpace(*vMerge));
  return v.empty() || v == "continue";
}

bool isWordInstrJunk(std::string_view instr) {
  const std::string t = unicode::ToUpper(text::TrimSpace(instr));
  if (t.empty()) return false;
  return text::Contains(t, "TOC") || text::Contains(t, "PAGEREF") || text::Contains(t, "HYPERLINK");
}

Result<int64_t> parseIntSafe(std::string_view textIn) {
  const std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return Fail("empty");
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  // from_chars takes a minus but no plus sign, so the plus is skipped here, and only before a
  // digit: "+3" gives 3, while "+-3" remains an error.
  if (*begin == '+' && end - begin > 1 && text::IsAsciiDigit(static_cast<unsigned char>(begin[1]))) ++begin;
  int64_t v = 0;
  // The end pointer is not looked at, so trailing characters are ignored: "12abc" gives 12.
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec == std::errc::result_out_of_range) return Fail("out of range");
  if (ec != std::errc()) return Fail("not a number");
  return v;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    const std::string_view trimmed = text::TrimSpace(t);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

std::string quenbarRunVisibleText(const docxtree::Run& run) {
  std::string out;
  for (const docxtree::RunPiece& piece : run.pieces) {
    if (piece.kind == docxtree::PieceKind::kText) out += piece.text;
    if (piece.kind == docxtree::PieceKind::kTab) out += '\t';
    // A break inside a paragraph separates its lines; run together they would
    // read as one word.
    if (piece.kind == docxtree::PieceKind::kBreak) out += '\n';
  }
  return out;
}

std::string quenbarParagraphText(const docxtree::Paragraph& paragraph) {
  std::string out;
  for (const docxtree::ParagraphChild& child : paragraph.children) {
    // Runs of a link are taken whatever their instruction says, since the filter below would drop
    // the link's visible words if they shared a run with a HYPERLINK instruction.
    if (child.kind == docxtree::ChildKind::kHyperlink) {
      for (const docxtree::Run& run : child.runs) out += quenbarRunVisibleText(run);
      continue;
    }
    for (const docxtree::Run& run : child.runs) {
      if (isWordInstrJunk(run.instrText)) continue;
      out += quenbarRunVisibleText(run);
    }
  }
  // Only the ends are trimmed; tabs and line feeds inside the paragraph stay.
  return std::string(text::TrimSpace(out));
}

namespace {

// The paragraph's font size in half-points: that of its first text run that
// sets one, else that of its paragraph mark; 0 when neither does.
int64_t quenbarParagraphHalfPoints(const docxtree::Paragraph& paragraph) {
  // A sized run without visible text is passed over, so an empty run at the start cannot decide
  // the size. A lone tab or break counts as visible here.
  for (const docxtree::ParagraphChild& child : paragraph.children)
    for (const docxtree::Run& run : child.runs)
      if (run.fontSizeHalfPoints > 0 && !quenbarRunVisibleText(run).empty()) return run.fontSizeHalfPoints;
  return paragraph.properties ? paragraph.properties->markFontSizeHalfPoints : 0;
}

}  // namespace

std::optional<Block> quenbarParagraphBlock(const docxtree::Paragraph& paragraph, const StyleCatalog* catalog) {
  std::string body = StripWordFieldJunk(quenbarParagraphText(paragraph));
  // Returning nothing here also keeps the callers from using up a paragraph number.
  if (body.empty() || IsWordFieldJunk(body)) return std::nullopt;

  Block block;
  block.Type = kBlockParagraph;
  block.Text = std::move(body);
  block.Style = std::make_shared<BlockStyle>();
  BlockStyle& style = *block.Style;

  if (paragraph.properties) {
    const docxtree::ParagraphProperties& props = *paragraph.properties;
    if (props.styleId) {
      style.StyleName = *props.styleId;
      if (isWordTOCStyle(style.StyleName)) style.TOCEntry = true;
    }
    if (props.hasNumbering) {
      // Provisional: a heading or TOC style below replaces the type, but the list level and marker
      // set here stay in the style.
      block.Type = kBlockList;
      // A missing level is parsed as an empty text and fails, so it leaves the default level in
      // place, as does a negative one.
      if (auto level = parseIntSafe(props.numLevel.value_or("")); level && *level >= 0) style.ListLevel = *level;
      style.ListMarker = guessListMarkerPrefix(block.Text);
    }
    if (props.hasMarkFonts) style.FontFamily = firstNonEmpty({props.eastAsiaFont, props.asciiFont, props.hAnsiFont});
  }
  // The size travels with the tree (the parse cache keeps the tree alone), so the
  // format profile still has it when the blocks are rebuilt from the tree.
  if (const int64_t half = quenbarParagraphHalfPoints(paragraph); half > 0) style.FontSizePt = static_cast<double>(half) * 0.5;

  const HeadingResolution heading = resolveBlockHeading(catalog, style.StyleName, std::nullopt);
  if (heading.isHeading) {
    style.OutlineLevel = heading.outlineLevel;
    style.HeadingLevel = heading.headingLevel;
    block.Type = kBlockHeading;
  } else if (!style.StyleName.empty()) {
    // The style id is consulted only when the catalog did not settle on a heading, so the catalog
    // has precedence.
    if (const int h = headingLevelFromStyle(style.StyleName); h > 0) {
      style.HeadingLevel = h;
      // Outline levels start at 0 and heading levels at 1: heading 3 has outline level 2.
      style.OutlineLevel = h - 1;
      block.Type = kBlockHeading;
    }
  }
  // Has to come after the numbering and heading steps, because it overrides both.
  if (style.TOCEntry) {
    style.HeadingLevel = 0;
    block.Type = kBlockParagraph;
  }
  return block;
}

ParseNodePtr quenbarParagraphNode(const docxtree::Paragraph& paragraph, int64_t n, const StyleCatalog* catalog) {
  std::optional<Block> block = quenbarParagraphBlock(paragraph, catalog);
  if (!block) return nullptr;
  const BlockStyle& style = *block->Style;

  auto node = std::make_shared<ParseNode>();
  node->ParseNodeID = fmt::format("p/{}", n);
  node->NodeType = NodeTypeOfBlock(*block);
  node->Depth = 0;
  node->Text = block->Text;
  node->OriginRunes = utf8::ToRunes(block->Text);

  StyleAnnotation& ann = node->Style;
  ann.PStyle = style.StyleName;
  ann.FontFamily = style.FontFamily;
  if (style.FontSizePt > 0) ann.FontSize = static_cast<int64_t>(style.FontSizePt * 2);
  ann.TOCEntry = style.TOCEntry;
  ann.ListMarker = style.ListMarker;
  // Both levels are tested because a first-level heading has outline level 0; testing the outline
  // level alone would leave it out of the annotation.
  if (style.OutlineLevel > 0 || style.HeadingLevel > 0) ann.OutlineLvl = style.OutlineLevel;
  // Only numbered paragraphs carry a list level: a 0 on every plain paragraph
  // would read as a first-level list entry to the merge and the outline.
  if (HasNumbering(paragraph)) ann.NumILvl = style.ListLevel;
  ann.NumID = node->NodeType == kNodeList ? 1 : -1;

  node->HeadingLevel = style.HeadingLevel;
  node->IsTOC = style.TOCEntry;
  node->IsEmpty = text::TrimSpace(node->Text).empty();
  // Replaces the paragraph type that the block carries for a TOC entry.
  if (style.TOCEntry) node->NodeType = kNodeTOC;
  return node;
}

// Asked for a continuing cell, this would count just the rest of the merge: with continuing cells
// in rows 1 and 2, row 0 gives 3 and row 1 gives 2. quenbarTableNode therefore asks only for cells
// that do not continue one.
int64_t quenbarTableRowSpan(const docxtree::Table& table, int64_t row, int64_t cellPos) {
  if (row < 0 || row >= static_cast<int64_t>(table.rows.size()) || cellPos < 0) return 1;
  int64_t span = 1;
  for (size_t r = static_cast<size_t>(row) + 1; r < table.rows.size(); ++r) {
    const auto& cells = table.rows[r].cells;
    // A row too short to have this position ends the span, even if a later row continues the
    // merge.
    if (static_cast<size_t>(cellPos) >= cells.size()) break;
    const docxtree::Cell& cell = cells[static_cast<size_t>(cellPos)];
    if (!cell.properties || !isVMergeContinueValue(cell.properties->vMerge)) break;
    ++span;
  }
  return span;
}

QuenbarTableResult quenbarTableNode(const docxtree::Table& table, int64_t ord, const StyleCatalog* catalog) {
  auto data = std::make_shared<TableData>();
  data->TableOrd = ord;
  int64_t widest = 0;
  for (const docxtree::Row& row : table.rows) widest = std::max<int64_t>(widest, static_cast<int64_t>(row.cells.size()));
  // Counts cells and not grid columns, so a row of two cells of which one spans two columns counts
  // as 2. The declared grid is used only when no row has a cell.
  data->ColCount = widest > 0 ? widest : table.gridColumns;
  data->Rows.reserve(table.rows.size());

  // If this table is 1 and holds one nested table, that one becomes 2 and the caller gets 3 back.
  int64_t nextOrd = ord + 1;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const docxtree::Row& row = table.rows[r];
    std::vector<TableCell> cells;
    cells.reserve(row.cells.size());
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const docxtree::Cell& source = row.cells[c];
      TableCell cell;
      // Absent properties read as 0, which the next line turns into a span of 1, like any value
      // below 2.
      const int64_t gridSpan = source.properties ? source.properties->gridSpan : 0;
      cell.ColSpan = gridSpan > 1 ? gridSpan : 1;
      cell.IsVMergeContinue = source.properties && isVMergeContinueValue(source.properties->vMerge);
      cell.ParseNodeID = fmt::format("t/{}/r/{}/c/{}", ord, r, c);
      cell.Row = static_cast<int64_t>(r);
      cell.Col = static_cast<int64_t>(c);
      cell.RowSpan = 1;
      // A continuing cell stays in the row, so positions still match across rows, but keeps span 1
      // and no children. Tables nested in it are not visited and take no ordinals.
      if (!cell.IsVMergeContinue) {
        cell.RowSpan = quenbarTableRowSpan(table, static_cast<int64_t>(r), static_cast<int64_t>(c));
        int64_t k = 0;
        for (const docxtree::Paragraph& paragraph : source.paragraphs) {
          std::optional<Block> block = quenbarParagraphBlock(paragraph, catalog);
          if (!block) continue;
          // The index moves on only for paragraphs that are kept, so the ids in a cell have no
          // gaps.
          cell.Children.push_back(CellParagraphNode(*block, cell.ParseNodeID, k++));
        }
        for (const docxtree::Table& nested : source.tables) {
          QuenbarTableResult inner = quenbarTableNode(nested, nextOrd, catalog);
          // Without this the next nested table, in this cell or a later one, would reuse an
          // ordinal already taken.
          nextOrd = inner.nextOrd;
          // The recursive call returns the node as if it were top level, so its parent and depth
          // are set here.
          inner.node->ParentID = cell.ParseNodeID;
          inner.node->Depth = 1;
          cell.Children.push_back(std::move(inner.node));
        }
      }
      cells.push_back(std::move(cell));
    }
    data->Rows.push_back(std::move(cells));
  }

  auto node = std::make_shared<ParseNode>();
  node->ParseNodeID = fmt::format("t/{}", ord);
  node->NodeType = kNodeTable;
  node->Depth = 0;
  node->Table = std::move(data);
  return {std::move(node), nextOrd};
}

ParseDocumentPtr buildParseTreeFromQuenbar(const docxtree::Document& doc, const StyleCatalog* catalog) {
  auto tree = std::make_shared<ParseDocument>();
  tree->ParserVersion = fmt::format("quenbar-{}", kQuenbarTreeVersion);
  tree->MergeVersion = kQuenbarMergeVersion;
  tree->Nodes.reserve(64);

  int64_t n = 0;
  int64_t ord = 0;
  // Nodes keep body order; an item that is neither a table nor a paragraph adds nothing.
  for (const docxtree::BodyItem& item : doc.body) {
    if (item.kind == docxtree::ItemKind::kTable) {
      QuenbarTableResult table = quenbarTableNode(item.table, ord, catalog);
      tree->Nodes.push_back(std::move(table.node));
      ord = table.nextOrd;
    } else if (item.kind == docxtree::ItemKind::kParagraph) {
      if (ParseNodePtr node = quenbarParagraphNode(item.paragraph, n, catalog)) {
        tree->Nodes.push_back(std::move(node));
        // Counted only after a node was added: a blank paragraph between two others leaves them as
        // p/0 and p/1.
        ++n;
      }
    }
  }
  tree->RebuildNodeMap();
  return tree;
}

}  // namespace tendra::parse::docx
