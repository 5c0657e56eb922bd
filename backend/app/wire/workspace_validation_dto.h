// The pair workspace's validation verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/compare/workspace_validation.h"

namespace tendra::app {

using json::ToJson;

// The outcome of the paragraph-id check as the workspace answers it.
struct WorkspaceValidationDTO {
  // Starts as a pass, so a default record means valid with nothing missing; a failed check must
  // set this to false.
  bool OK = true;
  std::vector<std::string> MissingOnA;
  std::vector<std::string> MissingOnB;
  int EmptyMatchNorms = 0;
  std::string Message;
  bool operator==(const WorkspaceValidationDTO&) const = default;
};

// "ok" has no OmitEmpty, so it is written even when false. The other four vanish when empty or
// zero, so readers must take an absent list as empty and an absent count as 0.
TENDRA_JSON_RECORD(WorkspaceValidationDTO, "workspaceValidation",
                   json::Field("ok", &R::OK),
                   json::Field("missingOnA", &R::MissingOnA).OmitEmpty(),
                   json::Field("missingOnB", &R::MissingOnB).OmitEmpty(),
                   json::Field("emptyMatchNorms", &R::EmptyMatchNorms).OmitEmpty(),
                   json::Field("message", &R::Message).OmitEmpty())

}  // namespace tendra::app
