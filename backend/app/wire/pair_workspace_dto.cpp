#include "backend/app/wire/pair_workspace_dto.h"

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

}  // namespace tendra::app
