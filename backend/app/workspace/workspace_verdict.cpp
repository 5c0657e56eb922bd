/*
 * Decides from stored comparison records, without keeping state, whether a result can still be
 * used, leaving the format rule to the similarity domain.
 */
#include "backend/app/workspace/workspace_verdict.h"

#include "backend/domain/similarity/match_pair.h"

#include "backend/base/text.h"

namespace tendra::app {

WorkspaceValidationDTO toWorkspaceValidationDTO(const compare::WorkspaceNormIDReport& r) {
  // The values are matched to the wire fields by position, so their order here has to follow the
  // declaration.
  return {r.OK, r.MissingOnA, r.MissingOnB, r.EmptyMatchNorms, r.Message};
}

bool workspaceCrossFormat(std::string_view sourceFormatA, std::string_view sourceFormatB) {
  return similarity::IsCrossFormat(std::string(sourceFormatA), std::string(sourceFormatB));
}

bool segmentsNeedReanalyze(const std::vector<compare::SegmentRecord>& contentSegments) {
  size_t kept = 0;
  size_t withoutRange = 0;
  bool blankID = false;
  for (const auto& s : contentSegments) {
    if (s.ExcludedByTender) continue;
    ++kept;
    if (s.CleanStartA >= s.CleanEndA || s.CleanStartB >= s.CleanEndB) ++withoutRange;
    if (text::TrimSpace(s.SegANormID).empty() || text::TrimSpace(s.SegBNormID).empty()) blankID = true;
  }
  // With nothing kept the test below would read 0 >= 0 and ask for a rerun.
  if (kept == 0) return false;
  // Doubling avoids the rounding of kept / 2: of 3 kept, one gives 2 < 3 and two give 4 >= 3.
  return 2 * withoutRange >= kept || blankID;
}

bool workspaceSameFile(std::string_view fileHashA, std::string_view fileHashB) {
  return !fileHashA.empty() && fileHashA == fileHashB;
}

}  // namespace tendra::app
