// What both the pair workspace and the paragraph context read of a pair from
// the store, as the workspace part assembles it (CompareWorkspace::readPairForWorkspace).
//
// Plain values; no thread-safety concerns.
#pragma once

#include <memory>
#include <vector>

#include "backend/app/compare/compare_preparation.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/document/document.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// What both the workspace and the paragraph context read of a pair: the
// records, the segments split by kind, both normalized documents as the job
// built them (own copies, printed pages applied) and the display matches.
struct PairWorkspaceRead {
  compare::PairRecord pair;
  compare::Job job;
  document::Document docA;
  document::Document docB;
  std::vector<compare::SegmentRecord> content;  // clean spans backfilled
  std::vector<compare::SegmentRecord> fingerprints;
  std::vector<compare::SegmentRecord> entities;
  resultReadExclusion exclusion;
  std::shared_ptr<normalize::NormalizedDocument> normA;
  std::shared_ptr<normalize::NormalizedDocument> normB;
  std::vector<MatchAnchorDTO> matches;  // with texts, sentence hits and paint data
};

}  // namespace tendra::app
