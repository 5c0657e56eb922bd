// The pair's format comparison as the page reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/format/detail.h"

namespace tendra::app {

using json::ToJson;

struct FormatCompareDTO {
  double OverallScore = 0;
  // Unset only in the score-only record of a pair whose files cannot be parsed:
  // the lists are then absent (null) rather than empty.
  bool HasDetail = false;
  format::PairDetail Detail;
};

Json ToJson(const FormatCompareDTO& f);

}  // namespace tendra::app
