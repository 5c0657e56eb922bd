// manifest FILE [PDF]: the page manifest of FILE's blocks. With PDF: aligned to
// that rendering of the same document. Without: built as the program builds it
// after an import (a PDF's own pages, a DOCX aligned to a PDF of the same name
// beside it, else the parser's pages), with its "sourceKind".
#include <filesystem>
#include <string>

#include "backend/app/services/page_manifest.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/preview/sidecar.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

namespace fs = std::filesystem;

Result<Json> RunManifest(const Args& args) {
  if (args.size() != 1 && args.size() != 2) return Fail("usage: manifest FILE [PDF]");
  auto doc = BuildRegistry()->Parse({}, args[0]);
  if (!doc) return Fail(doc.error());
  if (args.size() == 2) {
    auto m = preview::BuildSidecarFromPDF({}, (*doc)->Blocks, args[1]);
    if (!m) return Fail(m.error());
    return preview::ToJson(*m);
  }
  document::Document d;
  d.FilePath = args[0];
  d.FileName = fs::path(args[0]).filename().string();
  std::string ext = text::AsciiLower(fs::path(args[0]).extension().string());
  d.Format = ext.empty() ? "" : ext.substr(1);
  auto m = app::buildSidecarManifest({}, d, **doc);
  if (!m) return Fail(m.error());
  if (!*m) return Fail("no page manifest: every text block of " + d.FileName + " is blank");
  Json j = preview::ToJson(**m);
  j["sourceKind"] = (*m)->ConvertedBy;
  return j;
}

const Registrar kManifest({"manifest",
                           "FILE [PDF]: the page manifest of FILE's blocks, aligned to PDF or built as after an import",
                           RunManifest});

}  // namespace
}  // namespace tendra::inspect
