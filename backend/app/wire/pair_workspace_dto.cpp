#include "backend/app/wire/pair_workspace_dto.h"

namespace tendra::app {

// Written by hand: a document passed through as JSON is written as an empty
// object when absent, where a described field would write null.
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
