// The pair's format and image views, asked by the workspace after its light
// load.
#include "backend/app/compare/compare_workspace.h"
#include "backend/domain/compare/config.h"

namespace tendra::app {

Result<FormatCompareDTO> CompareWorkspace::GetPairFormatCompare(const std::string& pairId) {
  // All three are dereferenced in the call below, so a missing one has to end here as an error.
  if (!repo_ || !docs_ || !importer_) return Fail(std::string("[ERR_INTERNAL] 服务未就绪"));
  return pairFormatCompare(*repo_, *docs_, *importer_, pairId);
}

Result<ImageCompareDTO> CompareWorkspace::GetPairImageCompare(const std::string& pairId, bool withThumbs) {
  if (!repo_ || !docs_) return Fail(std::string("[ERR_INTERNAL] 服务未就绪"));
  const normalize::Options options = compare::DefaultConfig().NormalizeOptions;
  // The loader captures the options by value and normalizes with the default config, not with the
  // config of the pair's job. A failed load is passed on as its error, and a loaded document is
  // handed out as read-only.
  const NormalizedLoader load = [this, options](const std::string& docId)
      -> Result<std::shared_ptr<const normalize::NormalizedDocument>> {
    auto doc = prep_.loadNormalizedForCompare({}, docId, "", nullptr, options, {});
    if (!doc) return Fail(doc.error());
    return std::shared_ptr<const normalize::NormalizedDocument>(*doc);
  };
  return pairImageCompare(repo_, *docs_, pairId, withThumbs, load);
}

}  // namespace tendra::app
