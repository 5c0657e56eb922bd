#include "backend/domain/parse/pdf/file_metadata.h"
#include "backend/domain/parse/pdf/page_labels.h"
#include "backend/platform/pdf/pdf.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

Json LabelsJson(const std::optional<parse::PageLabelMap>& map) {
  Json out = Json::object();
  if (map) {
    for (const auto& [page, label] : *map) out[std::to_string(page)] = label;
  }
  return out;
}

// What the two PDF readers and the raw scans see of a file: page count, printed
// page labels by engine, document information and format keys (with the header
// and footer lines taken from the primary reader's lines).
Result<Json> RunPdfMeta(const Args& args) {
  auto parsed = ParseArgs(args, {}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail("usage: pdf-meta FILE");
  const std::string& path = parsed->positional[0];
  auto primary = pdf::Document::Open(path);
  if (!primary) return WrapFail("pdf-meta", primary.error());
  auto secondary = pdf::TextDocument::Open(path);
  if (!secondary) return WrapFail("pdf-meta", secondary.error());

  parse::pdf::PageLines lines;
  for (int page = 1; page <= (*primary)->PageCount(); ++page) {
    auto blocks = (*primary)->PageBlocks(page);
    if (!blocks) return WrapFail("pdf-meta", blocks.error());
    for (const auto& b : *blocks) {
      for (const auto& l : b.lines) lines[page].push_back(l.text);
    }
  }
  parse::pdf::StringMap format;
  parse::pdf::EnrichFormatMetadata(path, lines, &format);

  Json out;
  out["file"] = path;
  out["page_count"] = (*primary)->PageCount();
  out["page_labels_folioscan"] = LabelsJson(parse::pdf::buildFolioscanPageLabels(primary->get()));
  out["page_labels_rastovelle"] = LabelsJson(parse::pdf::buildRastovellePageLabels(secondary->get()));
  out["info"] = parse::pdf::ExtractFileMetadata(path);
  out["format"] = format;
  return out;
}

const Registrar kPdfMeta({"pdf-meta", "FILE: page labels, document information and format keys of a PDF",
                          RunPdfMeta});

}  // namespace
}  // namespace tendra::inspect
