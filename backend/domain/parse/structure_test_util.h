// Small builders of parse-node trees for the structure-pass tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::parse::testing {

inline ParseNodePtr Para(std::string id, std::string text) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = std::move(id);
  n->NodeType = kNodeParagraph;
  n->Text = std::move(text);
  return n;
}

// A paragraph the DOCX reader marked as a TOC line, optionally linking to anchor.
inline ParseNodePtr TocPara(std::string id, std::string text, std::string anchor = {}) {
  auto n = Para(std::move(id), std::move(text));
  n->Style.TOCEntry = true;
  n->Style.TOCTargetAnchor = std::move(anchor);
  return n;
}

inline ParseNodePtr WithBookmark(ParseNodePtr n, std::string name) {
  n->Style.BookmarkNames.push_back(std::move(name));
  return n;
}

inline ParseNodePtr WithOutline(ParseNodePtr n, int64_t outlineLvl) {
  n->Style.OutlineLvl = outlineLvl;
  return n;
}

// A PDF line: size in points, left x in points, bold flag.
inline ParseNodePtr PdfLine(std::string id, std::string text, double pt, double x, bool bold = false) {
  auto n = Para(std::move(id), std::move(text));
  n->Style.FontSize = static_cast<int64_t>(pt * 2);
  n->Style.PosXPt = x;
  n->Style.IndentLeft = static_cast<int64_t>(x);
  n->Style.Bold = bold;
  return n;
}

inline ParseNodePtr WithPage(ParseNodePtr n, std::string label) {
  n->PageLabel = std::move(label);
  return n;
}

// A table whose rows hold cells of the given paragraphs (one list per cell).
inline ParseNodePtr Table(std::string id, std::vector<std::vector<std::vector<ParseNodePtr>>> rows) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = id;
  n->NodeType = kNodeTable;
  n->Table = std::make_shared<TableData>();
  int64_t r = 0;
  for (auto& row : rows) {
    std::vector<TableCell> cells;
    int64_t c = 0;
    for (auto& children : row) {
      TableCell cell;
      cell.ParseNodeID = id + "/r/" + std::to_string(r) + "/c/" + std::to_string(c);
      cell.RowSpan = 1;
      cell.ColSpan = 1;
      cell.Row = r;
      cell.Col = c++;
      cell.Children = std::move(children);
      cells.push_back(std::move(cell));
    }
    n->Table->ColCount = std::max<int64_t>(n->Table->ColCount, c);
    n->Table->Rows.push_back(std::move(cells));
    ++r;
  }
  return n;
}

// A parsed document over the given top-level nodes, read as format ("" leaves
// the format to the parser name).
inline ParsedDocumentPtr Doc(std::string format, std::vector<ParseNodePtr> nodes,
                             std::string parserName = "test-parser") {
  auto doc = std::make_shared<ParsedDocument>();
  doc->ParserName = std::move(parserName);
  if (!format.empty()) doc->RawMetadata["format_source"] = std::move(format);
  doc->Tree = std::make_shared<ParseDocument>();
  doc->Tree->Nodes = std::move(nodes);
  return doc;
}

inline const ParseNode& NodeById(const ParsedDocument& doc, const std::string& id) {
  doc.Tree->RebuildNodeMap();
  static const ParseNode kMissing;
  auto it = doc.Tree->NodeMap.find(id);
  return it == doc.Tree->NodeMap.end() ? kMissing : *it->second;
}

// Takes a tree apart without recursion, so tests can build nesting deeper than
// a recursive destructor could release.
inline void Dismantle(std::vector<ParseNodePtr>& nodes) {
  std::vector<ParseNodePtr> stack = std::move(nodes);
  nodes.clear();
  while (!stack.empty()) {
    ParseNodePtr n = std::move(stack.back());
    stack.pop_back();
    if (n == nullptr) continue;
    for (auto& c : n->Children) stack.push_back(std::move(c));
    n->Children.clear();
    if (n->Table != nullptr)
      for (auto& row : n->Table->Rows)
        for (auto& cell : row) {
          for (auto& c : cell.Children) stack.push_back(std::move(c));
          cell.Children.clear();
        }
  }
}

}  // namespace tendra::parse::testing
