#include "backend/app/workspace/workspace_assembly.h"

#include "backend/app/workspace/workspace_context.h"

namespace tendra::app {

Json ToJson(const PairDetailDTO& d) {
  Json j = Json::object();
  j["pairId"] = d.PairID;
  j["docA"] = d.DocA.is_null() ? Json::object() : d.DocA;
  j["docB"] = d.DocB.is_null() ? Json::object() : d.DocB;
  j["scores"] = ToJson(d.Scores);
  j["metadataFlags"] = Json(d.MetadataFlags);
  j["similarSegments"] = json::Records(d.SimilarSegments);
  return j;
}

void syncParagraphTexts(std::vector<ParagraphManifestDTO>& manifests, const std::vector<MatchAnchorDTO>& matches,
                        bool sideA) {
  std::map<std::string, MatchAnchorDTO> byID;
  for (const auto& m : matches)
    if (!m.ID.empty()) byID.insert_or_assign(m.ID, m);
  syncParagraphTextsFromMap(manifests, byID, sideA);
}

}  // namespace tendra::app
