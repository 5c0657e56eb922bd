/*
 * Decodes cached overviews and project cards through their field descriptions; the overview then
 * loses its removal marks, which the description would otherwise read in.
 */
#include "backend/app/wire/compare_result_dto.h"

namespace tendra::app {

Result<CompareResultDTO> CompareResultDTOFromJson(const Json& j) {
  auto r = json::Decode<CompareResultDTO>(j);
  if (!r) return r;
  r->RemovedDocIDs.clear();
  for (auto& p : r->TopPairs) p.DocRemoved = false;
  return r;
}

Result<ProjectCardSummaryDTO> ProjectCardSummaryDTOFromJson(const Json& j) {
  return json::Decode<ProjectCardSummaryDTO>(j);
}

}  // namespace tendra::app
