// The first read of every pair view: the stored pair and both its documents.
#pragma once

#include <string>

#include "backend/base/error.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"

namespace tendra::app {

struct PairDocuments {
  compare::PairRecord pair;
  document::Document a;
  document::Document b;
};

// The pair, then document A, then document B; the first failing read's error,
// unchanged.
Result<PairDocuments> loadPairDocuments(compare::Repository& pairs, document::Repository& docs,
                                        const std::string& pairId);

}  // namespace tendra::app
