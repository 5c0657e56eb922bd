// The pair workspace's judgements of whether a stored result still fits the
// documents it was computed from: the cross-format flag the display projection
// needs, the segments that lack a clean range or a paragraph id, the wire form
// of the paragraph-id check, and whether both sides are the same file.
//
// Pure functions over the stored records; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/workspace_validation_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/compare/workspace_validation.h"

namespace tendra::app {

using json::ToJson;

WorkspaceValidationDTO toWorkspaceValidationDTO(const compare::WorkspaceNormIDReport& r);

// Whether the two normalized documents come from different source formats: not
// when equal; when one is unknown, only if the other is "pdf".
bool workspaceCrossFormat(std::string_view sourceFormatA, std::string_view sourceFormatB);

// Over the content segments not excluded as tender text: at least half of them
// without a clean range on side A or B, or any with a blank paragraph id on
// either side. None kept: false.
bool segmentsNeedReanalyze(const std::vector<compare::SegmentRecord>& contentSegments);

// Both file hashes are the same and not empty.
bool workspaceSameFile(std::string_view fileHashA, std::string_view fileHashB);

}  // namespace tendra::app
