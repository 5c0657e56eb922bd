// Whether a stored result still fits the documents as they are normalized now:
// the normalisation identity must be unchanged and every paragraph id a match
// names must still exist. Pure; the caller wraps a non-empty reason into
// "[ERR_WORKSPACE_STALE] %s".
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "backend/domain/compare/config.h"

namespace tendra::compare {

struct WorkspaceNormIDReport {
  bool OK = true;
  std::vector<std::string> MissingOnA;  // distinct trimmed ids, in order of first occurrence
  std::vector<std::string> MissingOnB;
  int EmptyMatchNorms = 0;  // blank ids, both sides together
  std::string Message = "ok";
};

using NormIDSet = std::unordered_set<std::string>;

// The trimmed, non-empty ids.
NormIDSet ManifestNormIDSet(const std::vector<std::string>& ids);

WorkspaceNormIDReport ValidateWorkspaceNormIDs(const NormIDSet& setA, const NormIDSet& setB,
                                               const std::vector<std::string>& matchIDsA,
                                               const std::vector<std::string>& matchIDsB);

// Empty when the result may open, else why it may not. A caller checking the
// configuration alone passes a report whose OK is true.
std::string WorkspaceStaleHardBlockReason(const std::string& storedHash, const Config& c,
                                          const WorkspaceNormIDReport& report);

}  // namespace tendra::compare
