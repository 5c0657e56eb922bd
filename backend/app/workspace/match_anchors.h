// Conversion between the workspace's display matches (MatchAnchorDTO) and the
// compare package's MatchAnchor, whose merge of adjacent spans and count of
// visible matches the workspace reuses. Every field both records share
// (compare::MatchAnchorCommon) is copied (lists copied, never shared); the
// sentence hits are converted field by field; the raw texts travel in neither
// direction, and the fields only the wire record has (mark, paint instructions,
// evidence classes, difference spans, tier/scale/source) come back empty. Of the
// evidence detail only its three lists survive a round trip. Pure functions.
#pragma once

#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/compare/span_merge.h"

namespace tendra::app {

std::vector<compare::MatchAnchor> matchAnchorsFromDTO(const std::vector<MatchAnchorDTO>& matches);
std::vector<MatchAnchorDTO> matchAnchorsToDTO(const std::vector<compare::MatchAnchor>& anchors);

// The matches not excluded as tender text.
int countVisibleMatchAnchorsDTO(const std::vector<MatchAnchorDTO>& matches);

}  // namespace tendra::app
