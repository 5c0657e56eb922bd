/*
 * Runs the structure pass over a document read from a JSON file and prints what the pass left on
 * it. ReadInput accepts a whole parsed document or a bare tree and returns both in the same form,
 * so RunStructure needs only one path. The pass works on the document in place, which is why
 * capability, metadata, outline, regions and tree are read after it.
 */
#include <memory>
#include <string>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/structure_pass.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// The input is outside input; larger files are refused before they are read.
constexpr uint64_t kMaxJsonBytes = 512ull << 20;

constexpr const char* kUsage = "usage: structure FILE.json [--format FORMAT] [--ensure]";

// The raw-metadata keys the pass writes, in the order it writes them.
constexpr const char* kStructureKeys[] = {
    "structure_capability", "structure_pass_version", "structure_note",    "outline_count",
    "toc_region_count",     "table_count",            "toc_heading_align", "toc_align_rate",
    "structure_engine_cached"};

// A parsed document, or a bare parse-node tree (an object with "nodes" and no
// "tree"), which is wrapped into a document without metadata.
Result<parse::ParsedDocumentPtr> ReadInput(const std::string& path) {
  auto text = fileio::ReadFile(path, kMaxJsonBytes);
  if (!text) return WrapFail("read structure input", text.error());
  auto j = ParseJson(*text);
  if (!j) return WrapFail("decode structure input", j.error());
  // Refuses arrays and bare values before the key tests below, which only make sense for an
  // object.
  if (!j->is_object()) return Fail("decode structure input: not a JSON object");
  // The "tree" key decides when both are present: {"nodes": []} is read as a bare tree, but
  // {"nodes": [], "tree": {}} goes on as a whole document.
  if (j->contains("nodes") && !j->contains("tree")) {
    auto tree = parse::ParseDocumentFromJson(*j);
    if (!tree) return WrapFail("decode parse tree", tree.error());
    auto doc = std::make_shared<parse::ParsedDocument>();
    doc->Tree = std::move(*tree);
    return doc;
  }
  auto doc = parse::ParsedDocumentFromJson(*j);
  if (!doc) return WrapFail("decode parsed document", doc.error());
  return std::move(*doc);
}

Result<Json> RunStructure(const Args& args) {
  auto parsed = ParseArgs(args, {"ensure"}, {"format"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail(kUsage);
  auto doc = ReadInput(parsed->positional[0]);
  if (!doc) return Fail(doc.error());
  parse::ParsedDocument& d = **doc;
  // Set before the format is detected and the pass runs, so both work with the given value. It
  // replaces a format_source the document already carried.
  if (parsed->Has("format")) d.RawMetadata["format_source"] = parsed->Value("format");

  Json out = Json::object();
  out["format"] = parse::detectFormat(d);
  // The output holds either "ran" or "decisionCount", depending on the flag, so a reader can't
  // count on both keys.
  if (parsed->Has("ensure")) {
    out["ran"] = parse::EnsureStructureAnnotated(&d);
  } else {
    parse::StructureDiag diag = parse::FinalizeParsedWithStructure(&d);
    out["decisionCount"] = diag.Decisions.size();
  }
  out["capability"] = parse::CapabilityOf(&d);
  Json keys = Json::object();
  // Keys the document lacks are left out instead of printed as empty. The structure_diag entry
  // isn't in the list, because it is decoded and printed separately below.
  for (const char* key : kStructureKeys)
    if (auto it = d.RawMetadata.find(key); it != d.RawMetadata.end()) keys[key] = it->second;
  out["rawMetadata"] = std::move(keys);
  // Without a tree the outline and tocInfos keys are missing altogether, while "tree" is still
  // printed, as null.
  if (d.Tree != nullptr) {
    Json outline = Json::array();
    for (const auto& e : d.Tree->Outline) outline.push_back(parse::ToJson(e));
    out["outline"] = std::move(outline);
    Json regions = Json::array();
    for (const auto& r : d.Tree->TOCInfos) regions.push_back(parse::ToJson(r));
    out["tocInfos"] = std::move(regions);
  }
  // The diagnostics as the document stores them (at most 500 decisions).
  if (auto it = d.RawMetadata.find("structure_diag"); it != d.RawMetadata.end()) {
    // The diagnostics are stored as JSON text, so they are decoded to nest as an object rather
    // than an escaped string. Text that doesn't decode only drops this key; the command still
    // succeeds.
    auto diag = ParseJson(it->second);
    if (diag) out["structureDiag"] = std::move(*diag);
  }
  out["tree"] = d.Tree != nullptr ? parse::ToJson(*d.Tree) : Json();
  return out;
}

const Registrar kStructure({"structure",
                            "FILE.json [--format FORMAT] [--ensure]: runs the structure pass over a parsed "
                            "document (or a bare tree) and prints labels, outline, TOC regions, capability, "
                            "raw keys and diagnostics (--ensure reruns only for another pass version)",
                            RunStructure});

}  // namespace
}  // namespace tendra::inspect
