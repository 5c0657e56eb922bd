#include "backend/domain/parse/structure_records.h"

#include <cmath>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_tests.h"

namespace tendra::parse {

// ---- node helpers ----------------------------------------------------------

std::string structNodeText(const ParseNode& n) {
  std::string_view t = text::TrimSpace(n.Text);
  if (!t.empty() || n.OriginRunes.empty()) return std::string(t);
  std::string s = utf8::FromRunes(n.OriginRunes);
  return std::string(text::TrimSpace(s));
}

bool hasTableData(const ParseNode& n) { return nodeTypeIs(n, kNodeTable) && n.Table != nullptr; }
bool labelIs(const LabelState& s, std::string_view v) { return s == v; }
bool labelSet(const LabelState& s) { return IsSet(s); }
void setLabel(LabelState& s, std::string_view v) { s.assign(v); }
bool nodeTypeIs(const ParseNode& n, std::string_view t) { return n.NodeType == t; }
void setNodeType(ParseNode& n, std::string_view t) { n.NodeType.assign(t); }

void addDecision(StructureAccumulators& acc, const ParseNode& n, std::string_view kind,
                 std::string_view state, std::string_view reason, int64_t level, std::string preview) {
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

namespace {

// Floats are written as the rest of the stored JSON writes them: an integral value
// without a fraction ("1", not "1.0").
Json Number(double v) {
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) return static_cast<int64_t>(v);
  return v;
}

}  // namespace

Json ToJson(const StructureDecision& d) {
  Json j = Json::object();
  j["parseNodeId"] = d.ParseNodeID;
  j["kind"] = d.Kind;
  j["state"] = d.State;
  j["reason"] = d.Reason;
  json::PutOmitEmpty(j, "level", d.Level);
  json::PutOmitEmpty(j, "textPreview", d.TextPreview);
  return j;
}

Json ToJson(const TOCHeadingAlign& a) {
  Json j = Json::object();
  j["tocNodeId"] = a.TOCNodeID;
  j["headingNodeId"] = a.HeadingNodeID;
  j["title"] = a.Title;
  j["level"] = a.Level;
  j["score"] = Number(a.Score);
  j["method"] = a.Method;
  return j;
}

Json ToJson(const std::vector<TOCHeadingAlign>& list) {
  Json arr = Json::array();
  for (const auto& a : list) arr.push_back(ToJson(a));
  return arr;
}

Json ToJson(const StructureDiag& d) {
  Json j = Json::object();
  j["passVersion"] = d.PassVersion;
  j["capability"] = d.Capability;
  j["outlineCount"] = d.OutlineN;
  j["tocRegionCount"] = d.TOCN;
  j["tableCount"] = d.TableN;
  j["hardBreakCount"] = d.HardBreakN;
  json::PutOmitEmpty(j, "tocAlignCount", d.AlignN);
  if (d.AlignRate != 0) j["tocAlignRate"] = Number(d.AlignRate);
  if (!d.Alignments.empty()) j["tocHeadingAlignments"] = ToJson(d.Alignments);
  if (!d.Decisions.empty()) {
    Json arr = Json::array();
    for (const auto& x : d.Decisions) arr.push_back(ToJson(x));
    j["decisions"] = std::move(arr);
  }
  if (!d.Warnings.empty()) j["warnings"] = d.Warnings;
  return j;
}

namespace {

void ReadAlign(const Json& j, TOCHeadingAlign& a) {
  json::Read(j, "tocNodeId", a.TOCNodeID);
  json::Read(j, "headingNodeId", a.HeadingNodeID);
  json::Read(j, "title", a.Title);
  json::Read(j, "level", a.Level);
  json::Read(j, "score", a.Score);
  json::Read(j, "method", a.Method);
}

}  // namespace

Result<TOCHeadingAlign> TOCHeadingAlignFromJson(const Json& j) {
  return CatchJson("decode toc heading alignment", [&] {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "alignment is not an object", &j);
    TOCHeadingAlign a;
    ReadAlign(j, a);
    return a;
  });
}

Result<StructureDiag> StructureDiagFromJson(const Json& j) {
  return CatchJson("decode structure diag", [&] {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "structure diag is not an object", &j);
    StructureDiag d;
    json::Read(j, "passVersion", d.PassVersion);
    json::Read(j, "capability", d.Capability);
    json::Read(j, "outlineCount", d.OutlineN);
    json::Read(j, "tocRegionCount", d.TOCN);
    json::Read(j, "tableCount", d.TableN);
    json::Read(j, "hardBreakCount", d.HardBreakN);
    json::Read(j, "tocAlignCount", d.AlignN);
    json::Read(j, "tocAlignRate", d.AlignRate);
    if (auto it = j.find("tocHeadingAlignments"); it != j.end() && !it->is_null()) {
      for (const auto& x : it->get_ref<const Json::array_t&>()) {
        TOCHeadingAlign a;
        ReadAlign(x, a);
        d.Alignments.push_back(std::move(a));
      }
    }
    if (auto it = j.find("decisions"); it != j.end() && !it->is_null()) {
      for (const auto& x : it->get_ref<const Json::array_t&>()) {
        StructureDecision s;
        json::Read(x, "parseNodeId", s.ParseNodeID);
        json::Read(x, "kind", s.Kind);
        json::Read(x, "state", s.State);
        json::Read(x, "reason", s.Reason);
        json::Read(x, "level", s.Level);
        json::Read(x, "textPreview", s.TextPreview);
        d.Decisions.push_back(std::move(s));
      }
    }
    json::Read(j, "warnings", d.Warnings);
    return d;
  });
}

// ---- structure leaves ------------------------------------------------------

std::vector<structLeaf> flattenStructureLeaves(const ParseDocument& tree) {
  std::vector<structLeaf> leaves;
  struct Frame {
    ParseNode* n;
    bool tableMode;
  };
  std::vector<Frame> stack;
  std::vector<ParseNode*> batch;
  // Pushes the nodes of batch so that they pop in their order.
  auto pushBatch = [&](bool tableMode) {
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
    if (hasTableData(n)) {
      for (const auto& row : n.Table->Rows)
        for (const auto& cell : row) {
          if (cell.IsVMergeContinue) continue;
          for (const auto& c : cell.Children) batch.push_back(c.get());
        }
      pushBatch(true);
      continue;
    }
    if (!f.tableMode) {
      std::string t = structNodeText(n);
      if (!t.empty()) leaves.push_back({&n, std::move(t)});
    }
    for (const auto& c : n.Children) batch.push_back(c.get());
    pushBatch(f.tableMode);
  }
  return leaves;
}

int64_t countTOCYesLeaves(const ParseDocument& tree) {
  int64_t count = 0;
  for (const auto& leaf : flattenStructureLeaves(tree))
    if (labelIs(leaf.n->TOCState, "yes") && !IsPDFCatalogTitleText(leaf.text)) ++count;
  return count;
}

}  // namespace tendra::parse
