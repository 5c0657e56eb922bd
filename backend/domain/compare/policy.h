// The two decisions that bound the size of a compare job: which document pairs
// the matcher sees (the candidate policy), and how many matched segments one
// pair may store (the segment cap). Pure functions over records; where several
// results are equally right, the input order decides, so a run is repeatable.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/similarity/records.h"

namespace tendra::compare {

// Projects above this many compared documents fall back from "all pairs".
inline constexpr int kManyDocuments = 50;
// The cap of an explicit "all" without a cap over many documents.
inline constexpr int kManyDocumentsPairCap = 200;

// The candidates to match. The policy is the trimmed PairPolicy ("screen" for
// more than 50 documents and "all" otherwise when empty): "all" and "top" add
// every document pair to the screened ones, any other word keeps the screened
// ones. A positive cap (MaxNgramPairs; 200 for "all" over more than 50
// documents without one) below the candidate count keeps the best by PreScore,
// ties by the pair's two order keys (orderKeys: a key per document id that its
// content fixes; the id itself where it has none), the smaller key first, in
// byte order, so that the ids documents happen to get never decide which pairs
// are matched.
std::vector<similarity::PairCandidate> selectNgramCandidates(
    const std::vector<similarity::PairCandidate>& screened, const fingerprint::FingerprintMap& fingerprints,
    int comparedDocs, const Config& c, const std::map<std::string, std::string>& orderKeys = {});

// A pair's place among pairs of equal standing: its two documents' order keys,
// the smaller first (the id where a document has no key).
std::pair<std::string, std::string> PairOrderKey(const std::map<std::string, std::string>& orderKeys,
                                                 const std::string& docA, const std::string& docB);

// One candidate per unordered document pair: the first list's (a repeated pair
// takes the later one), replaced by the second list's only when its PreScore is
// higher. A candidate keeps its own DocA/DocB order; pairs come in the order
// they first appear (first list, then second).
std::vector<similarity::PairCandidate> mergeCandidates(const std::vector<similarity::PairCandidate>& first,
                                                       const std::vector<similarity::PairCandidate>& second);

// Every pair of the fingerprinted documents, ids ascending (i < j), with the
// share of equal MinHash positions as PreScore (0 when the lists are empty or
// of different lengths).
std::vector<similarity::PairCandidate> allPairCandidates(const fingerprint::FingerprintMap& fingerprints);

// The kept records: the capped "confirmed" and "table_row" records, then the
// "entity_review" records, then the "fingerprint" records (those two never
// capped). A cap of 0 or less keeps everything.
std::vector<SegmentRecord> capSegmentsByPair(std::vector<SegmentRecord> records, int cap);

// capSegmentsByPair in its three parts, kept apart: the capped records, the
// "entity_review" records and the "fingerprint" records. The kept records of
// several record lists, each of its own pairs, are the lists' capped parts in
// turn, then their reviews, then their fingerprints: so each pair's list can
// be capped on its own thread and joined after.
struct CappedSegments {
  std::vector<SegmentRecord> capped;
  std::vector<SegmentRecord> reviews;
  std::vector<SegmentRecord> fingerprints;
};
CappedSegments capSegmentsByPairApart(std::vector<SegmentRecord> records, int cap);
// The kept records of the lists, joined in that order.
std::vector<SegmentRecord> joinCappedSegments(std::vector<CappedSegments> lists);

// Per PairID: a group within the cap stays whole in its order; a larger group
// keeps its copied passages (records not excluded as tender text) by Score
// descending (ties in input order) up to the cap, then its tender-excluded
// records, in order, in the room that is left.
// Groups come in the order of their first record. A cap below 1 keeps all.
std::vector<SegmentRecord> capConfirmedSegmentsByPair(std::vector<SegmentRecord> records, int cap);

}  // namespace tendra::compare
