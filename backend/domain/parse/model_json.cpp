// The decoders that do more than read the described fields (model.h): the
// shared records the model holds by pointer, the trees' node maps, and the
// cached text form.
#include <string>
#include <utility>

#include "backend/domain/parse/model.h"

namespace tendra::parse {

namespace {

// Nesting of nodes (node, cell, nested table ...) that a stored tree may have;
// a deeper one is refused before it is decoded (and recursed into).
constexpr int kMaxNodeDepth = 200;

// Whether every node of list sits at most kMaxNodeDepth deep, counting a
// top-level node 1, a child one more and a table-cell paragraph two more than
// its table node. Members of the wrong type are left to the decoder.
bool NodesWithin(const Json& list, int depth) {
  if (!list.is_array()) return true;
  for (const Json& n : list) {
    if (!n.is_object()) continue;
    if (depth + 1 > kMaxNodeDepth) return false;
    if (auto c = n.find("children"); c != n.end() && !NodesWithin(*c, depth + 1)) return false;
    auto t = n.find("table");
    if (t == n.end() || !t->is_object()) continue;
    auto rows = t->find("rows");
    if (rows == t->end() || !rows->is_array()) continue;
    for (const Json& row : *rows) {
      if (!row.is_array()) continue;
      for (const Json& cell : row) {
        if (!cell.is_object()) continue;
        if (auto c = cell.find("children"); c != cell.end() && !NodesWithin(*c, depth + 2)) return false;
      }
    }
  }
  return true;
}

// The tree's nodes within the nesting limit.
Status TreeWithin(const Json& tree) {
  if (!tree.is_object()) return Ok();
  auto nodes = tree.find("nodes");
  if (nodes != tree.end() && !NodesWithin(*nodes, 0)) return Fail("decode node: nesting too deep");
  return Ok();
}

template <typename T>
Result<std::shared_ptr<T>> DecodeShared(const Json& j) {
  auto v = json::Decode<T>(j);
  if (!v) return Fail(v.error());
  return std::make_shared<T>(std::move(*v));
}

void RebuildNodeMaps(ParsedDocument& d) {
  for (const ParseDocumentPtr& tree : {d.Tree, d.EngineTree})
    if (tree) tree->RebuildNodeMap();
}

}  // namespace

Result<ParseDocumentPtr> ParseDocumentFromJson(const Json& j) {
  if (auto st = TreeWithin(j); !st) return Fail(st.error());
  auto d = DecodeShared<ParseDocument>(j);
  if (d) (*d)->RebuildNodeMap();
  return d;
}

Result<ParsedDocumentPtr> ParsedDocumentFromJson(const Json& j) {
  if (!j.is_object()) return Fail("decode parsed document: not an object");
  for (const char* key : {"tree", "engineTree"}) {
    auto t = j.find(key);
    if (t == j.end()) continue;
    if (auto st = TreeWithin(*t); !st) return Fail(st.error());
  }
  auto d = DecodeShared<ParsedDocument>(j);
  if (d) RebuildNodeMaps(**d);
  return d;
}

std::string EncodeParsedDocument(const ParsedDocument& d) { return DumpJson(ToJson(d)); }

Result<ParsedDocumentPtr> DecodeParsedDocument(std::string_view text) {
  // A stored entry is read straight from its text, without the tree ParseJson
  // builds. That read stops at nesting json::TextReader::kMaxDepth, where a
  // node is at most 127 deep (each level of nodes nests two levels of JSON),
  // well within both nesting limits; anything it gives up on, deep or damaged
  // entries included, is decoded through the tree, which decides as before.
  static_assert((json::TextReader::kMaxDepth - 2) / 2 < kMaxNodeDepth);
  if (auto direct = json::DecodeText<ParsedDocument>(text)) {
    auto d = std::make_shared<ParsedDocument>(std::move(*direct));
    RebuildNodeMaps(*d);
    return d;
  }
  auto j = ParseJson(text);
  if (!j) return WrapFail("decode parsed document", j.error());
  return ParsedDocumentFromJson(*j);
}

}  // namespace tendra::parse
