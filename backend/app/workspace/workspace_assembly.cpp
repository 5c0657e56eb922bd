/*
 * Indexes the matches by id, leaving out those without one, and passes the map on to the routine
 * that updates the manifests.
 */
#include "backend/app/workspace/workspace_assembly.h"

#include "backend/app/workspace/workspace_context.h"

namespace tendra::app {

void syncParagraphTexts(std::vector<ParagraphManifestDTO>& manifests, const std::vector<MatchAnchorDTO>& matches,
                        bool sideA) {
  std::map<std::string, MatchAnchorDTO> byID;
  for (const auto& m : matches)
    if (!m.ID.empty()) byID.insert_or_assign(m.ID, m);
  syncParagraphTextsFromMap(manifests, byID, sideA);
}

}  // namespace tendra::app
