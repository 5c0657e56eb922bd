#include "backend/domain/parse/docx/page_labels.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// Printed page labels by physical page and every drawing with its figure ordinal
// and page, as the DOCX readers see them.
Result<Json> RunDocxLabels(const Args& args) {
  auto parsed = ParseArgs(args, {}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail("usage: docx-labels FILE");
  const std::string& path = parsed->positional[0];
  auto archive = zip::Archive::Open(path);
  if (!archive) return WrapFail("docx-labels", archive.error());

  Json out;
  out["file"] = path;
  Json labels = Json::object();
  if (auto map = parse::docx::BuildPrintedPageLabels(&*archive)) {
    for (const auto& [page, label] : *map) labels[std::to_string(page)] = label;
  }
  out["page_labels"] = labels;
  Json drawings = Json::array();
  int64_t ordinal = 0;
  for (const auto& d : parse::docx::ListDrawingLocatesInArchive(*archive)) {
    drawings.push_back({{"ordinal", ++ordinal}, {"embed_id", d.EmbedID}, {"page", d.Page}});
  }
  out["drawings"] = drawings;
  return out;
}

const Registrar kDocxLabels({"docx-labels", "FILE: printed page labels and drawing locations of a DOCX",
                             RunDocxLabels});

}  // namespace
}  // namespace tendra::inspect
