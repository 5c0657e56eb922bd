// The parse-node tree of a DOCX built from the body that the document-tree reader
// returns: one top-level node per paragraph with usable text ("p/N") and one per
// table ("t/T"), tables holding rows and cells ("t/T/r/R/c/C") with spans,
// vertical-merge flags, the cells' paragraphs ("t/T/r/R/c/C/p/K") and nested tables.
// Tables are numbered depth-first in row and cell order from 0; a cell's column is
// its position in the row until the table-grid overlay puts grid columns in.
//
// Paragraph classification: a TOC paragraph style makes a TOC entry (never a
// heading), else a heading from the style catalog or the style id, else numbering
// properties make a list item, else a paragraph. Paragraphs without numbering
// properties keep list level -1 in their annotation.
//
// Nothing here fails: absent properties, grids and cell properties read as absent,
// and a body without usable text gives a tree without nodes. The catalog may be
// null and is only read. Functions keep no state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/domain/parse/docx/styles.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/docxtree.h"

namespace tendra::parse::docx {

// Tree version "quenbar-%d" and the merge version written on the tree.
inline constexpr int kQuenbarTreeVersion = 27;
inline constexpr const char* kQuenbarMergeVersion = "overlay-toc-splice-v1";

// The tree of the body; node map rebuilt.
ParseDocumentPtr buildParseTreeFromQuenbar(const docxtree::Document& doc, const StyleCatalog* catalog);

// The node "p/<n>" of a paragraph, or nullptr when it has no usable text.
ParseNodePtr quenbarParagraphNode(const docxtree::Paragraph& paragraph, int64_t n, const StyleCatalog* catalog);

struct QuenbarTableResult {
  ParseNodePtr node;
  int64_t nextOrd = 0;  // the next free table ordinal after this table and its nested ones
};

// The node "t/<ord>" of a table, nested tables numbered from ord + 1.
QuenbarTableResult quenbarTableNode(const docxtree::Table& table, int64_t ord, const StyleCatalog* catalog);

// The paragraph as a block of which Type, Text and Style are filled; nullopt when
// its text is empty or only Word field residue.
std::optional<Block> quenbarParagraphBlock(const docxtree::Paragraph& paragraph, const StyleCatalog* catalog);

// The visible text of a paragraph (runs whose instruction is a TOC, PAGEREF or
// HYPERLINK field are left out; every run of a hyperlink counts), trimmed.
std::string quenbarParagraphText(const docxtree::Paragraph& paragraph);

// A run's text pieces with a tab character per tab and a line feed per break.
std::string quenbarRunVisibleText(const docxtree::Run& run);

// The rows a cell at (row, cellPos) spans: 1 plus the continuing cells at the
// same position in the rows below it; 1 when row is outside the table.
int64_t quenbarTableRowSpan(const docxtree::Table& table, int64_t row, int64_t cellPos);

// Whether a cell continues a vertical merge: it has one whose value, trimmed and
// lower-cased, is empty or "continue".
bool isVMergeContinueValue(const std::optional<std::string>& vMerge);

// The instruction, trimmed and upper-cased, is not empty and holds "TOC",
// "PAGEREF" or "HYPERLINK".
bool isWordInstrJunk(std::string_view instr);

// The decimal integer at the start of the trimmed text. Errors: "empty" for a
// blank text, "not a number" when no digit starts it, "out of range".
Result<int64_t> parseIntSafe(std::string_view text);

// The first text that is not blank, trimmed; "" when there is none.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);

}  // namespace tendra::parse::docx
