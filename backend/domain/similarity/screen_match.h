// The engine's entry for the compare pipeline: two cheap screens that turn the
// fingerprints of a job's documents into candidate pairs, and EvidenceMatch,
// which matches every candidate pair in depth on a small pool of workers.
//
// Screens and the matcher only read the maps they are given; any number of
// calls may run at once. Cancellation makes every call return what it had done
// so far (the caller learns of it from its own token). The service's ledger
// callback is read without a lock: set it before matching starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr int kMaxMatchWorkers = 4;
inline constexpr int kScreenBands = 16;
inline constexpr int kScreenRows = 8;

// Stores the callback in the service; nothing happens on a null service.
void SetFingerprintPickLedgerDiag(Service* service,
                                  std::function<void(const std::string&, const std::string&,
                                                     const FingerprintPickLedger&)> callback);

// Progress step of a screen over total units: (total + 49) / 50 above 60, else 1.
int ScreenProgressStep(int total);

// LSH candidates (16 bands of 8 rows) whose MinHash slot agreement reaches the
// threshold, in LSH order, with the agreement as PreScore. Only the first
// element of options is read.
std::vector<PairCandidate> MinHashScreen(const Service& service, const CancelToken& ctx,
                                         const fingerprint::FingerprintMap& fingerprints, double threshold,
                                         const std::vector<ScreenOptions>& options = {});

// Every pair of ids (ascending, byte-wise) whose SimHash values differ in at
// most maxDistance bits, with PreScore 1 - d/64.
std::vector<PairCandidate> SimHashScreen(const Service& service, const CancelToken& ctx,
                                         const fingerprint::FingerprintMap& fingerprints, int maxDistance,
                                         const std::vector<ScreenOptions>& options = {});

// Workers for a candidate count: cap 1 when serialising, else 4; processors of
// 0 or less, or at least the cap, give the cap; never more than the
// candidates, at least 1.
int MatchWorkerCount(int candidates, bool serialize, int processors);

// Threads one pair may use while activeWorkers pairs are being matched: one and
// a half times the processors shared out among them when there are several,
// the processors when it is alone, rounded up (at least 1, at most 8); 1 when
// serialising (the memory is the reason for the single worker) or the
// processors are unknown (0 or less).
inline constexpr int kMaxPairThreads = 8;
int PairThreadShare(int processors, int activeWorkers, bool serialize);
// The share of a pair matched alone (as an analysis's last pair, or a pair
// matched on its own): the processors this process may run on, unless the
// memory guard asks to serialise.
int LonePairThreadShare();

// A candidate pair whose matching threw: its two ids as the candidate gave
// them and the failure's text ("unknown failure" for a throw of no exception).
struct PairFailure {
  std::string DocA;
  std::string DocB;
  std::string Error;
  bool operator==(const PairFailure&) const = default;
};

struct EvidenceMatchRun {
  int Workers = 0;  // the pool size used (0 when there was nothing to match)
  std::vector<PairFailure> Failed;  // in candidate order
};

// The results of the matched pairs, in candidate order; pairs that were
// cancelled, whose documents are missing or whose matching threw do not appear
// (match results to pairs by DocAID and DocBID). A pair that throws is left
// out alone, the others are still matched, and run (when given) names it in
// Failed; running out of memory instead stops the other workers as
// cancellation would and is the call's error (the memory guard's pressure
// error). Progress (done, total) goes to OnPairProgress from the workers for
// every pair that was matched or failed, one call at a time; the ledger
// callback runs on the caller's thread after the workers end, for every
// matched pair in candidate order. fingerprints may be null; matcher, when
// set, stands in for matchOnePair.
using PairMatcher = std::function<std::optional<PairMatch>(
    const Service&, const CancelToken&, const std::string&, const std::string&, const DocumentMap&,
    const fingerprint::FingerprintMap*, double, const MatchOptions&)>;
Result<std::vector<PairResult>> EvidenceMatch(const Service& service, const CancelToken& ctx,
                                              const std::vector<PairCandidate>& candidates,
                                              const DocumentMap& documents,
                                              const fingerprint::FingerprintMap* fingerprints,
                                              const MatchOptions& options, EvidenceMatchRun* run = nullptr,
                                              const PairMatcher& matcher = {});

// The same with the worker cap decision, processor count and pair matcher
// given (tests); run, when set, receives the pool size.
Result<std::vector<PairResult>> EvidenceMatchWith(const Service& service, const CancelToken& ctx,
                                                  const std::vector<PairCandidate>& candidates,
                                                  const DocumentMap& documents,
                                                  const fingerprint::FingerprintMap* fingerprints,
                                                  const MatchOptions& options, bool serialize, int processors,
                                                  const PairMatcher& matcher, EvidenceMatchRun* run = nullptr);

}  // namespace tendra::similarity
