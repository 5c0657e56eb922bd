// Scoring of one matched pair as a compare job stores it, shared by the full
// run and the pair rerun: the tender split, SimHash distance, MinHash share,
// metadata risk, format score, overall score, flag and the segment records.
// Pure functions over the inputs given; safe on any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/document/document.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/format/profile.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/match_pair.h"

namespace tendra::compare {

// Inputs of one pair; null members read as absent (no filter: no tender split).
struct ScoreInputs {
  std::string jobId;
  const Config* config = nullptr;
  const normalize::TenderFilter* filter = nullptr;
  const normalize::NormalizedDocument* normA = nullptr;
  const normalize::NormalizedDocument* normB = nullptr;
  const fingerprint::Fingerprint* fpA = nullptr;
  const fingerprint::Fingerprint* fpB = nullptr;
  const format::Profile* profileA = nullptr;
  const format::Profile* profileB = nullptr;
  const metadata::Risk* risk = nullptr;
};

struct ScoredPair {
  PairRecord pair;                     // new id, no image comparison
  std::vector<SegmentRecord> segments;  // kept, then tender, then hints
};

// The matcher's options of a job: the screening tier skips orphan sections and
// cuts each side to 900 paragraphs.
similarity::MatchOptions jobMatchOptions(const Config& c);
// Matching progress is reported every this many pairs (and at the last):
// 1 up to 60 candidates, else ceil(candidates / 50).
int matchProgressStep(int candidates);
// Differing bits of the two SimHash values (0 when either is absent).
int simHashDistance(const fingerprint::Fingerprint* a, const fingerprint::Fingerprint* b);
// Share of equal MinHash slots; 0 unless both lists are non-empty and equally long.
double minHashShare(const fingerprint::Fingerprint* a, const fingerprint::Fingerprint* b);
// Whether a match is tender text: the filter's segment test, or either
// paragraph excluded. Always false without a filter.
bool isTenderSegment(const normalize::TenderFilter* filter, const similarity::SegmentMatch& m,
                     const normalize::NormalizedDocument* a, const normalize::NormalizedDocument* b);
// The pair record (its flag left for assignPairFlags) and its segment records.
ScoredPair scorePairResult(const similarity::PairResult& res, const ScoreInputs& in);
// Gives the pair and then each of its records a new id (records keep their
// pair's), in the order scorePairResult gives them: scoring spread over threads
// then hands out ids in the order a walk over the pairs in turn would.
void renumberScoredPair(ScoredPair& scored);
// Whether both documents have the same non-empty file hash.
bool sameFileHash(const std::map<std::string, std::string>& hashes, const std::string& a, const std::string& b);
// Sets each pair's flag from its risk level, decided on the records the job
// stores (capped), the two normalized documents, the configuration's focus
// keywords, the file hashes and the pair's stored picture comparison: the
// level the risk overview reads back from the same facts.
void assignPairFlags(std::vector<PairRecord>& pairs, const std::vector<SegmentRecord>& capped,
                     const similarity::DocumentMap& docs, const std::map<std::string, std::string>& hashes,
                     const std::vector<std::string>& focusKeywords);
// Sets each pair's ExcludedSegmentCount to the records set aside as tender text
// that it keeps (capped), so the stored count, the workbook's and the
// workspace's count one set.
void countKeptExclusions(std::vector<PairRecord>& pairs, const std::vector<SegmentRecord>& capped);
// Lowers the pairs' records that are common text to "blue" (LowerCommonSegments),
// reading the short lines of the job's bids (their normalized documents in norm).
void lowerCommonSegments(std::vector<SegmentRecord>& capped, const std::vector<PairRecord>& pairs,
                         const similarity::DocumentMap& norm, const std::vector<document::Document>& bids);

}  // namespace tendra::compare
