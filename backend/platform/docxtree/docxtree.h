// The document-tree reader of DOCX packages: the body of the main document part as an
// ordered list of items (paragraphs, tables, others) with the paragraph
// properties, runs, hyperlinks, table grids, rows and cells that the tree builder
// needs. Nothing else of the package is read.
//
// What is kept:
// - Paragraph: the style id (w:pStyle val), whether numbering properties
//   (w:numPr) are present and their level text (w:ilvl val), the paragraph-mark
//   fonts (w:rPr/w:rFonts eastAsia, ascii, hAnsi) and size (w:rPr/w:sz), and its runs and hyperlinks in
//   order. The runs of a hyperlink are all kept, and runs (or hyperlinks) inside
//   w:ins, w:moveTo, w:smartTag, w:customXml and inline content controls
//   (w:sdt/w:sdtContent) in a paragraph are read as if they stood in the
//   paragraph itself, so tracked insertions, filled-in form fields and multi-run
//   links keep their text. Other paragraph content (deletions, move sources,
//   simple fields, math, bookmarks) is not read.
// - Run: its font size (w:rPr/w:sz), its field-instruction text (w:instrText, concatenated) and its text
//   pieces (w:t), tabs (w:tab) and breaks (w:br, w:cr) in order. A non-breaking
//   hyphen (w:noBreakHyphen) and a symbol (w:sym) are text pieces holding their
//   character (see SymbolText). Drawings,
//   pictures and text boxes are not read, so their paragraphs never appear.
// - Table: the number of w:gridCol of its grid, its rows, each row's cells, each
//   cell's grid span and vertical merge, paragraphs and nested tables. Rows and
//   cells wrapped in content controls (w:sdt/w:sdtContent) or w:customXml inside
//   a table are read as if unwrapped.
// - Body items other than w:p and w:tbl (content controls, section properties,
//   ...) are kept as "other" items with their local name and no content.
//
// The part is read once as a token stream over its inflated bytes; memory grows
// with the part and with what is kept, and Limits bounds the latter: a package beyond a limit is refused with an error, never cut.
//
// Errors (lower-case, for the caller to wrap): the ZIP layer's open and read
// errors, "missing <main part>" (see package.h), the XML reader's error for malformed XML,
// and the limit refusals "document.xml: more than N elements kept",
// "document.xml: more than N bytes of text", "document.xml: tables nested deeper
// than N". Reading never throws. A Document is a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"

namespace tendra::docxtree {

struct Limits {
  size_t maxElements = 4'000'000;     // kept paragraphs, runs, pieces, tables, rows, cells, items
  size_t maxTextBytes = 256u << 20;   // kept text and instruction bytes
  size_t maxTableDepth = 64;          // a top-level table has depth 1
};

// Grid spans above this are held to it: no real table is this wide, and callers
// size per-column data by spans.
inline constexpr int64_t kMaxGridSpan = 1000;

enum class PieceKind { kText, kTab, kBreak };

struct RunPiece {
  PieceKind kind = PieceKind::kText;
  std::string text;  // kText only
};

struct Run {
  std::string instrText;  // all w:instrText of the run, joined
  std::vector<RunPiece> pieces;
  int64_t fontSizeHalfPoints = 0;  // w:rPr/w:sz val; 0 when absent or not a number
};

struct ParagraphProperties {
  std::optional<std::string> styleId;   // w:pStyle val, when w:pStyle is present
  bool hasNumbering = false;            // w:numPr present
  std::optional<std::string> numLevel;  // w:numPr/w:ilvl val, when w:ilvl is present
  bool hasMarkFonts = false;            // w:rPr/w:rFonts present
  std::string eastAsiaFont;
  std::string asciiFont;
  std::string hAnsiFont;
  int64_t markFontSizeHalfPoints = 0;   // w:rPr/w:sz val of the paragraph mark; 0 when absent
};

enum class ChildKind { kRun, kHyperlink };

struct ParagraphChild {
  ChildKind kind = ChildKind::kRun;
  std::vector<Run> runs;  // one run for kRun; the link's runs in order for kHyperlink
};

struct Paragraph {
  std::optional<ParagraphProperties> properties;  // present when w:pPr is
  std::vector<ParagraphChild> children;
};

struct Table;

struct CellProperties {
  int64_t gridSpan = 0;                // w:gridSpan val; 0 when absent or not a number
  std::optional<std::string> vMerge;   // w:vMerge val ("" when the attribute is absent)
};

struct Cell {
  std::optional<CellProperties> properties;  // present when w:tcPr is
  std::vector<Paragraph> paragraphs;
  std::vector<Table> tables;  // nested tables, in order
};

struct Row {
  std::vector<Cell> cells;
};

struct Table {
  int64_t gridColumns = 0;  // number of w:gridCol in w:tblGrid
  std::vector<Row> rows;
};

enum class ItemKind { kParagraph, kTable, kOther };

struct BodyItem {
  ItemKind kind = ItemKind::kOther;
  std::string name;     // local element name ("p", "tbl", "sdt", "sectPr", ...)
  Paragraph paragraph;  // kParagraph
  Table table;          // kTable
};

struct Document {
  std::vector<BodyItem> body;
};

// The character a non-breaking hyphen element stands for (U+2011).
inline constexpr std::string_view kNoBreakHyphenText = "\u2011";

// The character a symbol element names by its w:char value (hexadecimal, as
// "F0FC" or "2713"), in UTF-8; "" when the value is no character or a control.
std::string SymbolText(std::string_view charHex);

// Reads the body of the main document part (FindMainPart) of the package at path.
Result<Document> ReadPackage(const std::string& path, const Limits& limits = {});
// The same over an opened package; the main part's bytes are kept in it.
Result<Document> ReadPackage(const Package& package, const Limits& limits = {});

// Reads a main document part given as XML text (or any token stream).
Result<Document> ReadDocumentXml(xml::TokenReader& reader, const Limits& limits = {});
Result<Document> ReadDocumentXml(std::string_view documentXml, const Limits& limits = {});

}  // namespace tendra::docxtree
