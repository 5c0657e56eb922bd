// The per-pair matcher: two normalized documents become one PairResult with
// the pair's segments (evidence tiers, anchor evidence, difference spans), its
// fingerprint hints with the pick ledger, the index statistics and the scores.
//
// Side A is the document whose id is the byte-wise smaller; the stages read the
// two documents in an order their content fixes and the result is turned round
// to side A (pair_sides.h), so ids never change the findings. The documents and
// fingerprints are only read (a long document is cut on a copy), so any number
// of pairs may run at once on different threads over the same maps. There is
// no error: a missing document or a cancelled token gives no result.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "backend/base/cancel.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/fingerprint_hints.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

using DocumentMap = std::map<std::string, normalize::NormalizedDocumentPtr>;

struct PairMatch {
  PairResult Result;
  FingerprintPickLedger Ledger;
};

// Whether a pair of source formats is cross-format: they differ, and both are
// set or the one that is set is "pdf".
bool IsCrossFormat(const std::string& formatA, const std::string& formatB);

// fingerprints may be null (no hints then, and MinHashJaccard = preScore).
std::optional<PairMatch> matchOnePair(const Service& service, const CancelToken& ctx, const std::string& id1,
                                      const std::string& id2, const DocumentMap& documents,
                                      const fingerprint::FingerprintMap* fingerprints, double preScore,
                                      const MatchOptions& options);

// Works out, into options.Sides (nothing without one), what matchOnePair
// reads of each document alone, the documents spread over the processors, one
// thread each: a pair that built them itself left the threads it was given
// idle meanwhile. Stops taking documents once the cache holds half its bound.
void WarmSides(const CancelToken& ctx, const std::vector<std::string>& ids, const DocumentMap& documents,
               const fingerprint::FingerprintMap* fingerprints, const MatchOptions& options);

}  // namespace tendra::similarity
