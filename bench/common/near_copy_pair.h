// A generated bid and its near copy, normalised and fingerprinted as an
// analysis prepares them, and the match options an analysis runs with: what
// the matcher benchmark and the matcher's identity driver share.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>

#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/screen_match.h"
#include "bench/common/generated_bid.h"

namespace tendra::bench {

// Threads of a pair matched alone, as in an analysis (LonePairThreadShare), or
// VARNEL_PAIR_THREADS when set (1 for the pair's own thread only).
inline int LonePairThreads() {
  if (const char* v = std::getenv("VARNEL_PAIR_THREADS"); v && *v) return std::max(1, std::atoi(v));
  return similarity::LonePairThreadShare();
}

// The analysis's default match options for a pair matched alone; tableRows
// switches the table-row channel on.
inline similarity::MatchOptions AnalysisMatchOptions(bool tableRows) {
  similarity::MatchOptions o;
  o.PairThreads = LonePairThreads();
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.50;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  o.EnableTableRowMatch = tableRows;
  return o;
}

struct PreparedPair {
  similarity::DocumentMap docs;  // "bid-a" and "bid-b"
  fingerprint::FingerprintMap fps;
};

// Normalises (footers ignored) and fingerprints bidA as "bid-a" and bidB as
// "bid-b"; none when a step fails.
inline std::optional<PreparedPair> PreparePair(const normalize::Service& service, const parse::ParsedDocument& bidA,
                                               const parse::ParsedDocument& bidB) {
  static const auto fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
  normalize::Options nopts;
  nopts.IgnoreFooters = true;
  PreparedPair out;
  for (const auto* bid : {&bidA, &bidB}) {
    parse::ParsedDocument doc = *bid;
    const std::string id = bid == &bidA ? "bid-a" : "bid-b";
    auto normalized = normalize::Normalize(service, std::stop_token{}, id, &doc, nopts);
    if (!normalized) return std::nullopt;
    auto fp = fpService->Compute(std::stop_token{}, normalized->get());
    if (!fp) return std::nullopt;
    out.docs[id] = *normalized;
    out.fps[id] = *fp;
  }
  return out;
}

}  // namespace tendra::bench
