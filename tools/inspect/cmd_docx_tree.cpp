/*
 * Reads a DOCX package into a body tree, loads the style catalog from the same path, builds the
 * parse tree from both and returns it as JSON. The overlay works on the finished tree through a
 * plain pointer, so it has to run before the tree is serialized for its effect to show.
 */
#include <optional>
#include <string>

#include "backend/base/cancel.h"
#include "backend/domain/parse/docx/quenbar_tree.h"
#include "backend/domain/parse/docx/table_grid_overlay.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/platform/docxtree/docxtree.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// The parse-node tree the DOM engine builds from the document-tree reader, with
// the table-grid overlay laid over it unless --no-overlay is given.
Result<Json> RunDocxTree(const Args& args) {
  auto parsed = ParseArgs(args, {"no-overlay"}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail("usage: docx-tree FILE [--no-overlay]");
  const std::string& path = parsed->positional[0];

  auto body = docxtree::ReadPackage(path);
  if (!body) return WrapFail("docx-tree", body.error());
  // A file without a loadable catalog is not an error: the builder then gets a null pointer
  // instead.
  std::optional<parse::docx::StyleCatalog> catalog = parse::docx::loadStyleCatalogFromPath(path);
  parse::ParseDocumentPtr tree = parse::docx::buildParseTreeFromQuenbar(*body, catalog ? &*catalog : nullptr);

  Json out;
  out["file"] = path;
  if (!parsed->Has("no-overlay")) {
    auto overlay = parse::docx::classifyTableGridOverlay(CancelToken{}, path, tree.get());
    out["overlay_table_grid"] = overlay.outcome;
    // The detail key appears just when there is something to tell.
    if (!overlay.detail.empty()) out["overlay_table_grid_detail"] = overlay.detail;
  }
  out["tree"] = parse::ToJson(*tree);
  return out;
}

const Registrar kDocxTree({"docx-tree", "FILE [--no-overlay]: the DOCX parse-node tree and its table-grid overlay",
                           RunDocxTree});

}  // namespace
}  // namespace tendra::inspect
