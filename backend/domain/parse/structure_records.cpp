/*
 * Supplies the node helpers used by the PDF annotators, decodes two structure records from JSON,
 * and walks a document tree to collect or count its text-bearing nodes. Labels and node types are
 * plain strings compared exactly, and decisions are appended to the accumulator in call order.
 * Both tree functions share one walk, so they agree on which nodes count and in what order, and
 * both leave out everything inside tables.
 */
#include "backend/domain/parse/structure_records.h"

#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::parse {

// ---- node helpers ----------------------------------------------------------

std::string structNodeText(const ParseNode& n) {
  // Falls back to OriginRunes only when the text is blank after trimming; the result is trimmed in
  // both cases and may still be empty.
  std::string_view t = text::TrimSpace(n.Text);
  if (!t.empty() || n.OriginRunes.empty()) return std::string(t);
  std::string s = utf8::FromRunes(n.OriginRunes);
  return std::string(text::TrimSpace(s));
}

// A node typed table but without table data returns false, so the walk below treats it as an
// ordinary node.
bool hasTableData(const ParseNode& n) { return nodeTypeIs(n, kNodeTable) && n.Table != nullptr; }
bool labelIs(const LabelState& s, std::string_view v) { return s == v; }
bool labelSet(const LabelState& s) { return IsSet(s); }
void setLabel(LabelState& s, std::string_view v) { s.assign(v); }
bool nodeTypeIs(const ParseNode& n, std::string_view t) { return n.NodeType == t; }
void setNodeType(ParseNode& n, std::string_view t) { n.NodeType.assign(t); }

void addDecision(StructureAccumulators& acc, const ParseNode& n, std::string_view kind,
                 std::string_view state, std::string_view reason, int64_t level, std::string preview) {
  // The record owns copies of the strings, so the views passed in need not outlive the call.
  StructureDecision d;
  d.ParseNodeID = n.ParseNodeID;
  d.Kind = std::string(kind);
  d.State = std::string(state);
  d.Reason = std::string(reason);
  d.Level = level;
  d.TextPreview = std::move(preview);
  acc.decisions.push_back(std::move(d));
}

std::string structPreview(std::string_view s) { return previewText(s, 40); }

// ---- JSON ------------------------------------------------------------------

Result<TOCHeadingAlign> TOCHeadingAlignFromJson(const Json& j) {
  // An array, a string or null fails here with a named error before any field is decoded.
  if (!j.is_object()) return Fail("decode toc heading alignment: not an object");
  return json::Decode<TOCHeadingAlign>(j);
}

Result<StructureDiag> StructureDiagFromJson(const Json& j) {
  if (!j.is_object()) return Fail("decode structure diag: not an object");
  return json::Decode<StructureDiag>(j);
}

// ---- structure leaves ------------------------------------------------------

namespace {

// Calls visit(node) for every node outside tables, in reading order: the nodes
// whose non-empty text makes a structure leaf.
template <typename Visit>
void ForEachLeafNode(const ParseDocument& tree, Visit&& visit) {
  // tableMode passes from a node to its children, so it holds for everything below a table.
  struct Frame {
    ParseNode* n;
    bool tableMode;
  };
  std::vector<Frame> stack;
  std::vector<ParseNode*> batch;
  // Pushes the nodes of batch so that they pop in their order.
  auto pushBatch = [&](bool tableMode) {
    // The stack pops last in, first out: a batch of A, B, C is pushed as C, B, A so that A comes
    // out first.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) stack.push_back({*it, tableMode});
    batch.clear();
  };
  for (const auto& n : tree.Nodes) batch.push_back(n.get());
  pushBatch(false);
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.n == nullptr) continue;
    ParseNode& n = *f.n;
    // The table node itself is not visited, and only the children of its cells are queued.
    if (hasTableData(n)) {
      for (const auto& row : n.Table->Rows)
        for (const auto& cell : row) {
          if (cell.IsVMergeContinue) continue;
          for (const auto& c : cell.Children) batch.push_back(c.get());
        }
      pushBatch(true);
      continue;
    }
    // A node is visited before its children, so a visited node can have children of its own.
    if (!f.tableMode) visit(n);
    for (const auto& c : n.Children) batch.push_back(c.get());
    pushBatch(f.tableMode);
  }
}

}  // namespace

std::vector<structLeaf> flattenStructureLeaves(const ParseDocument& tree) {
  std::vector<structLeaf> leaves;
  ForEachLeafNode(tree, [&](ParseNode& n) {
    std::string t = structNodeText(n);
    // The leaf keeps a pointer into the tree, so the tree must outlive the returned list.
    if (!t.empty()) leaves.push_back({&n, std::move(t)});
  });
  return leaves;
}

// Only TOC lines need their text, so the other leaves are not copied out.
int64_t countTOCYesLeaves(const ParseDocument& tree) {
  int64_t count = 0;
  ForEachLeafNode(tree, [&](ParseNode& n) {
    if (!labelIs(n.TOCState, "yes")) return;
    const std::string t = structNodeText(n);
    // A title such as "目录" can carry the yes label but is not an entry, so it is not counted.
    if (!t.empty() && !IsPDFCatalogTitleText(t)) ++count;
  });
  return count;
}

}  // namespace tendra::parse
