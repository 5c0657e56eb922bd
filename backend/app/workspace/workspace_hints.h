// Fingerprint hints of the pair workspace: the pair's stored fingerprint
// segments merged by their pair of texts (either order), leaving out those a
// visible display match already covers. Reads nothing else, changes nothing;
// safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "backend/app/wire/fingerprint_hint_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/fingerprint_hints.h"

namespace tendra::app {

inline constexpr const char* kFingerprintHintReason = "fingerprint:hint";

using json::ToJson;

// The stored hints merged by text pair, less those a visible match covers.
std::vector<similarity::MergedFingerprintHint> mergeWorkspaceFingerprintHints(
    const std::vector<compare::SegmentRecord>& fingerprints, const std::vector<MatchAnchorDTO>& matches);

// fingerprints: the pair's "fingerprint" segments in stored order; matches: the
// display matches with their texts. One hint per merged group, in order.
std::vector<FingerprintHintDTO> buildWorkspaceFingerprintHints(
    const std::vector<compare::SegmentRecord>& fingerprints, const std::vector<MatchAnchorDTO>& matches,
    const std::vector<normalize::Paragraph>& paragraphsA, const std::vector<normalize::Paragraph>& paragraphsB);

}  // namespace tendra::app
