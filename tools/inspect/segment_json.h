// The form in which the inspect commands print one stored segment record, shared
// by `match` and `analyze` so both keep the same keys in the same order.
#pragma once

#include "backend/base/json.h"
#include "backend/domain/compare/records.h"

namespace tendra::inspect {

// "kind", "tier", "reason", "score", then "a" and "b", each {"paragraph",
// "text", "start", "end"}: the paragraph index, its text and the local rune span
// (half-open) in that text.
Json SegmentJson(const compare::SegmentRecord& r);

}  // namespace tendra::inspect
