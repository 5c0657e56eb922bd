// The pair workspace and the smaller reads around one pair.
#include "backend/app/compare_service.h"

namespace tendra::app {

Result<PairWorkspaceDTO> CompareService::GetPairWorkspace(const std::string& pairId, bool light) {
  (void)pairId;
  (void)light;
  return Fail("[ERR_INTERNAL] GetPairWorkspace 尚未就绪");
}

}  // namespace tendra::app
