/*
 * Turns the XML of a document's main part into a tree of paragraphs, runs and tables in one
 * forward pass. The package overloads fetch the bytes, the XML overloads put a token reader over
 * them, and BodyReader descends element by element, each level handing Children a callback that
 * reads or skips one child. All levels share the token stream and two running totals, so the
 * limits on elements and text hold for the whole document and not for each paragraph or table. The
 * first error, from the stream or from a limit, ends the read and is returned instead of a partial
 * tree.
 */
#include "backend/platform/docxtree/docxtree.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/zip/zip.h"

namespace tendra::docxtree {
namespace {

// Paragraph content whose runs are visible text of the paragraph: tracked
// insertions and move destinations, smart tags and custom XML.
bool IsInlineWrapper(std::string_view name) {
  // A wrapper not named here, such as del, is skipped with everything in it, which keeps deleted
  // runs out of the text.
  return name == "ins" || name == "moveTo" || name == "smartTag" || name == "customXml";
}

// A decimal integer at the start of the trimmed text; 0 when there is none or it
// does not fit.
int64_t ParseSpan(std::string_view text) {
  text = text::TrimSpace(text);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Where the number ends is not checked, so "3x" gives 3, while "-2" and the empty text give 0. A
  // value above kMaxGridSpan is capped, but one too large for 64 bits gives 0.
  if (ec != std::errc() || v < 0) return 0;
  return v > kMaxGridSpan ? kMaxGridSpan : v;
}

// A font size (w:sz val) in half-points; 0 when absent, not a number or beyond
// the largest size a word processor sets (1638 pt).
int64_t ParseHalfPoints(std::string_view text) {
  text = text::TrimSpace(text);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Unlike ParseSpan, this accepts only a text that is a number to its end: "24" gives 24 (12 pt)
  // and "24pt" gives 0. The bound 3276 is twice 1638.
  if (ec != std::errc() || ptr != text.data() + text.size() || v <= 0 || v > 3276) return 0;
  return v;
}

// Recursive descent over the token stream. Every Read* function is entered just
// after the start token of its element and returns after that element's end
// token, so the caller's loop sees the element as consumed whole.
class BodyReader {
 public:
  // Both arguments are kept as references and must outlive the reader.
  BodyReader(xml::TokenReader& reader, const Limits& limits) : reader_(reader), limits_(limits) {}

  Result<Document> ReadAll() {
    Document doc;
    for (;;) {
      auto tok = reader_.Next();
      if (!tok) return std::unexpected(tok.error());
      const xml::Token* t = *tok;
      if (t == nullptr) break;
      // Elements outside the body are not skipped as a whole, only passed token by token, so a
      // body is found at whatever depth it sits.
      if (t->IsStart("body")) {
        if (auto st = ReadBody(doc); !st) return std::unexpected(st.error());
      }
    }
    return doc;
  }

 private:
  // Inside an open element the end of input means a cut-off document, so it becomes an error here,
  // whereas ReadAll takes it as the normal end. Callers can therefore dereference the token
  // without a null check.
  Result<const xml::Token*> NextInside() {
    auto tok = reader_.Next();
    if (!tok) return tok;
    if (*tok == nullptr) return Fail("document.xml: unexpected end of input");
    return tok;
  }

  // Calls onStart for every child start element of the open element; onStart must
  // consume the child. Character data between children is ignored.
  template <class F>
  Status Children(F&& onStart) {
    for (;;) {
      auto tok = NextInside();
      if (!tok) return std::unexpected(tok.error());
      const xml::Token& t = **tok;
      // This end token must belong to the open element itself, since onStart has consumed each
      // child up to and including its end token. A callback that returned success without reading
      // its child would make the child's end token finish this loop too early.
      if (t.kind == xml::TokenKind::kEndElement) return Ok();
      if (t.kind == xml::TokenKind::kStartElement) {
        if (auto st = onStart(t); !st) return st;
      }
    }
  }

  Status Skip() {
    // Counts the element that is already open, so the loop stops at its own end token. Using a
    // counter instead of recursion keeps deeply nested skipped content off the call stack.
    size_t depth = 1;
    while (depth > 0) {
      auto tok = NextInside();
      if (!tok) return std::unexpected(tok.error());
      if ((*tok)->kind == xml::TokenKind::kStartElement) ++depth;
      if ((*tok)->kind == xml::TokenKind::kEndElement) --depth;
    }
    return Ok();
  }

  // The character data of the open element (of nested elements too), appended.
  Status ReadText(std::string& out) {
    size_t depth = 1;
    while (depth > 0) {
      auto tok = NextInside();
      if (!tok) return std::unexpected(tok.error());
      const xml::Token& t = **tok;
      if (t.kind == xml::TokenKind::kStartElement) ++depth;
      else if (t.kind == xml::TokenKind::kEndElement) --depth;
      else {
        // The size is counted before the text is appended, so a piece that would pass the limit is
        // not added to the tree.
        if (auto st = CountText(t.text.size()); !st) return st;
        out += t.text;
      }
    }
    return Ok();
  }

  // Bounds the nodes put into the tree, so callers count before they append. With a limit of 10
  // the tenth element passes and the eleventh fails. Wrappers and most skipped elements are not
  // counted.
  Status CountElement() {
    if (++elements_ > limits_.maxElements) {
      return Fail("document.xml: more than " + std::to_string(limits_.maxElements) + " elements kept");
    }
    return Ok();
  }

  Status CountText(size_t n) {
    textBytes_ += n;
    if (textBytes_ > limits_.maxTextBytes) {
      return Fail("document.xml: more than " + std::to_string(limits_.maxTextBytes) + " bytes of text");
    }
    return Ok();
  }

  // Reads the children of a content control: only its w:sdtContent, with inner.
  template <class F>
  Status SdtContent(F&& inner) {
    // The inner reader starts with sdtContent open and consumes its end token. This loop then goes
    // on to the end of the control itself, skipping its properties on the way.
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "sdtContent") return inner();
      return Skip();
    });
  }

  Status ReadBody(Document& doc) {
    // Each direct child of the body gets an item, so positions in doc.body match the order of the
    // children. One that is neither a paragraph nor a table keeps only its name.
    return Children([&](const xml::Token& t) -> Status {
      if (auto st = CountElement(); !st) return st;
      BodyItem& item = doc.body.emplace_back();
      item.name = t.name;
      if (t.name == "p") {
        item.kind = ItemKind::kParagraph;
        return ReadInline(item.paragraph, true);
      }
      if (t.name == "tbl") {
        item.kind = ItemKind::kTable;
        return ReadTable(item.table, 1);
      }
      item.kind = ItemKind::kOther;
      return Skip();
    });
  }

  // Wrappers and content controls recurse into the same paragraph, so their runs join its children
  // in document order. They pass paragraphLevel as false, which makes a pPr met inside them
  // skipped instead of changing this paragraph's properties.
  Status ReadInline(Paragraph& p, bool paragraphLevel) {
    return Children([&](const xml::Token& t) -> Status {
      if (paragraphLevel && t.name == "pPr") {
        // A repeated pPr adds to the properties already read instead of starting again.
        if (!p.properties) p.properties.emplace();
        return ReadParagraphProperties(*p.properties);
      }
      if (t.name == "r") {
        if (auto st = CountElement(); !st) return st;
        ParagraphChild& child = p.children.emplace_back();
        child.kind = ChildKind::kRun;
        // A run directly in a paragraph counts twice, for the child and for the Run inside it. A
        // body paragraph holding one run with one text element thus counts 4: item, child, run and
        // piece.
        if (auto st = CountElement(); !st) return st;
        return ReadRun(child.runs.emplace_back());
      }
      if (t.name == "hyperlink") {
        if (auto st = CountElement(); !st) return st;
        // The whole link is one child whose runs are collected together, and a link without runs
        // still leaves an empty child.
        ParagraphChild& child = p.children.emplace_back();
        child.kind = ChildKind::kHyperlink;
        return ReadLinkRuns(child.runs);
      }
      if (IsInlineWrapper(t.name)) return ReadInline(p, false);
      if (t.name == "sdt") return SdtContent([&] { return ReadInline(p, false); });
      return Skip();
    });
  }

  Status ReadLinkRuns(std::vector<Run>& runs) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "r") {
        if (auto st = CountElement(); !st) return st;
        return ReadRun(runs.emplace_back());
      }
      // A link split by a tracked insertion, a smart tag or a stray inner link
      // still reads as one link.
      if (IsInlineWrapper(t.name) || t.name == "hyperlink") return ReadLinkRuns(runs);
      if (t.name == "sdt") return SdtContent([&] { return ReadLinkRuns(runs); });
      return Skip();
    });
  }

  Status ReadParagraphProperties(ParagraphProperties& props) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "pStyle") {
        props.styleId = std::string(t.Attr("val"));
        return Skip();
      }
      if (t.name == "numPr") {
        // The presence of numPr alone sets this, even when no level is given. The level stays as
        // the attribute's text, not parsed.
        props.hasNumbering = true;
        return Children([&](const xml::Token& c) -> Status {
          if (c.name == "ilvl") props.numLevel = std::string(c.Attr("val"));
          return Skip();
        });
      }
      if (t.name == "rPr") {
        // The rPr inside pPr formats the paragraph mark, not the runs, so its values go into
        // fields separate from the run's own size.
        return Children([&](const xml::Token& c) -> Status {
          if (c.name == "rFonts") {
            props.hasMarkFonts = true;
            props.eastAsiaFont = std::string(c.Attr("eastAsia"));
            props.asciiFont = std::string(c.Attr("ascii"));
            props.hAnsiFont = std::string(c.Attr("hAnsi"));
          }
          if (c.name == "sz") props.markFontSizeHalfPoints = ParseHalfPoints(c.Attr("val"));
          return Skip();
        });
      }
      return Skip();
    });
  }

  Status ReadRun(Run& run) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "rPr") {
        return Children([&](const xml::Token& c) -> Status {
          if (c.name == "sz") run.fontSizeHalfPoints = ParseHalfPoints(c.Attr("val"));
          return Skip();
        });
      }
      if (t.name == "t") {
        if (auto st = CountElement(); !st) return st;
        RunPiece& piece = run.pieces.emplace_back();
        piece.kind = PieceKind::kText;
        return ReadText(piece.text);
      }
      // Field instructions are kept apart from the pieces, so a field's code does not mix with the
      // visible text, though it counts towards the text limit.
      if (t.name == "instrText") return ReadText(run.instrText);
      if (t.name == "noBreakHyphen" || t.name == "sym") {
        // A symbol whose code yields no text leaves no piece and adds nothing to the totals.
        std::string text = t.name == "sym" ? SymbolText(t.Attr("char")) : std::string(kNoBreakHyphenText);
        if (text.empty()) return Skip();
        if (auto st = CountElement(); !st) return st;
        if (auto st = CountText(text.size()); !st) return st;
        run.pieces.push_back({PieceKind::kText, std::move(text)});
        return Skip();
      }
      if (t.name == "tab" || t.name == "br" || t.name == "cr") {
        if (auto st = CountElement(); !st) return st;
        run.pieces.push_back({t.name == "tab" ? PieceKind::kTab : PieceKind::kBreak, {}});
        return Skip();
      }
      return Skip();
    });
  }

  Status ReadTable(Table& table, size_t depth) {
    // A table in the body has depth 1, and only a table inside a cell adds one. With a limit of 2,
    // a table in a cell of a nested table fails.
    if (depth > limits_.maxTableDepth) {
      return Fail("document.xml: tables nested deeper than " + std::to_string(limits_.maxTableDepth));
    }
    return ReadTableContent(table, depth);
  }

  Status ReadTableContent(Table& table, size_t depth) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "tblGrid") {
        return Children([&](const xml::Token& c) -> Status {
          if (c.name == "gridCol") ++table.gridColumns;
          return Skip();
        });
      }
      if (t.name == "tr") {
        if (auto st = CountElement(); !st) return st;
        return ReadRowContent(table.rows.emplace_back(), depth);
      }
      // Rows inside a content control or custom XML go into the same table in document order, at
      // unchanged depth. Rows and cells treat their wrappers the same way.
      if (t.name == "sdt") return SdtContent([&] { return ReadTableContent(table, depth); });
      if (t.name == "customXml") return ReadTableContent(table, depth);
      return Skip();
    });
  }

  Status ReadRowContent(Row& row, size_t depth) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "tc") {
        if (auto st = CountElement(); !st) return st;
        return ReadCellContent(row.cells.emplace_back(), depth);
      }
      if (t.name == "sdt") return SdtContent([&] { return ReadRowContent(row, depth); });
      if (t.name == "customXml") return ReadRowContent(row, depth);
      return Skip();
    });
  }

  Status ReadCellContent(Cell& cell, size_t depth) {
    return Children([&](const xml::Token& t) -> Status {
      if (t.name == "tcPr") {
        if (!cell.properties) cell.properties.emplace();
        CellProperties& props = *cell.properties;
        return Children([&](const xml::Token& c) -> Status {
          if (c.name == "gridSpan") props.gridSpan = ParseSpan(c.Attr("val"));
          if (c.name == "vMerge") props.vMerge = std::string(c.Attr("val"));
          return Skip();
        });
      }
      if (t.name == "p") {
        if (auto st = CountElement(); !st) return st;
        return ReadInline(cell.paragraphs.emplace_back(), true);
      }
      // Nested tables and paragraphs go into separate lists, so the order between a cell's
      // paragraphs and its tables is not recorded.
      if (t.name == "tbl") {
        if (auto st = CountElement(); !st) return st;
        return ReadTable(cell.tables.emplace_back(), depth + 1);
      }
      if (t.name == "sdt") return SdtContent([&] { return ReadCellContent(cell, depth); });
      if (t.name == "customXml") return ReadCellContent(cell, depth);
      return Skip();
    });
  }

  xml::TokenReader& reader_;
  const Limits& limits_;
  // Both totals only grow and are not reset, so one BodyReader serves one document;
  // ReadDocumentXml makes a new one for each call.
  size_t elements_ = 0;
  size_t textBytes_ = 0;
};

}  // namespace

std::string SymbolText(std::string_view charHex) {
  charHex = text::TrimSpace(charHex);
  uint32_t code = 0;
  auto [ptr, ec] = std::from_chars(charHex.data(), charHex.data() + charHex.size(), code, 16);
  // The whole trimmed text must be hexadecimal digits without a prefix: "2022" gives a bullet,
  // while "0x41" stops at the x and gives the empty text.
  if (charHex.empty() || ec != std::errc() || ptr != charHex.data() + charHex.size()) return "";
  const char32_t r = static_cast<char32_t>(code);
  // Control characters are refused so that they cannot enter the document's text: "1F" gives
  // nothing and "20" gives a space.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0) || !utf8::ValidRune(r)) return "";
  std::string out;
  utf8::AppendRune(out, r);
  return out;
}

// Reads the caller's reader to the end of its input unless an error stops it earlier.
Result<Document> ReadDocumentXml(xml::TokenReader& reader, const Limits& limits) {
  return BodyReader(reader, limits).ReadAll();
}

Result<Document> ReadDocumentXml(std::string_view documentXml, const Limits& limits) {
  auto reader = xml::TokenReader::FromString(documentXml);
  return ReadDocumentXml(reader, limits);
}

Result<Document> ReadPackage(const Package& package, const Limits& limits) {
  auto bytes = package.MainBytes();
  if (!bytes) return std::unexpected(bytes.error());
  return ReadDocumentXml(*bytes, limits);
}

// The package lives only for this call, and a failure to open it is returned before any XML is
// read.
Result<Document> ReadPackage(const std::string& path, const Limits& limits) {
  auto package = Package::Open(path);
  if (!package) return std::unexpected(package.error());
  return ReadPackage(*package, limits);
}

}  // namespace tendra::docxtree
