// manifest FILE PDF: the page manifest of FILE's blocks aligned to a PDF rendering
// of the same document.
#include <string>

#include "backend/base/json.h"
#include "backend/domain/preview/sidecar.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

Result<Json> RunManifest(const Args& args) {
  if (args.size() != 2) return Fail("usage: manifest FILE PDF");
  auto doc = BuildRegistry()->Parse({}, args[0]);
  if (!doc) return Fail(doc.error());
  auto m = preview::BuildSidecarFromPDF({}, (*doc)->Blocks, args[1]);
  if (!m) return Fail(m.error());
  return preview::ToJson(*m);
}

const Registrar kManifest({"manifest", "FILE PDF: the page manifest of FILE's blocks aligned to the PDF", RunManifest});

}  // namespace
}  // namespace tendra::inspect
