#include "backend/domain/similarity/screen_match.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "backend/domain/similarity/side_cache.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {
namespace {

constexpr int kStepThreshold = 60;
constexpr int kProgressReports = 50;

const ScreenOptions* FirstOptions(const std::vector<ScreenOptions>& options) {
  return options.empty() ? nullptr : &options.front();
}

void Report(const ScreenOptions* opts, int done, int total) {
  if (opts && opts->OnProgress) opts->OnProgress(done, total);
}

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

void SetFingerprintPickLedgerDiag(Service* service,
                                  std::function<void(const std::string&, const std::string&,
                                                     const FingerprintPickLedger&)> callback) {
  if (!service) return;
  service->fingerprintPickLedgerDiag = std::move(callback);
}

int ScreenProgressStep(int total) {
  return total > kStepThreshold ? (total + kProgressReports - 1) / kProgressReports : 1;
}

std::vector<PairCandidate> MinHashScreen(const Service& /*service*/, const CancelToken& ctx,
                                         const fingerprint::FingerprintMap& fingerprints, double threshold,
                                         const std::vector<ScreenOptions>& options) {
  const ScreenOptions* opts = FirstOptions(options);
  const std::vector<fingerprint::DocPair> pairs = fingerprint::LSHCandidates(fingerprints, kScreenBands, kScreenRows);
  const int total = static_cast<int>(pairs.size());
  std::vector<PairCandidate> out;
  if (total == 0) {
    Report(opts, 0, 0);
    return out;
  }
  const int step = ScreenProgressStep(total);
  int done = 0;
  for (const auto& [a, b] : pairs) {
    if (ctx.stop_requested()) return out;
    const auto& fa = fingerprints.at(a);
    const auto& fb = fingerprints.at(b);
    const double agreement = fa && fb ? fingerprint::MinHashJaccard(fa->MinHash, fb->MinHash) : 0.0;
    if (agreement >= threshold) out.push_back({a, b, agreement});
    ++done;
    if (done == total || done % step == 0) Report(opts, done, total);
  }
  return out;
}

std::vector<PairCandidate> SimHashScreen(const Service& /*service*/, const CancelToken& ctx,
                                         const fingerprint::FingerprintMap& fingerprints, int maxDistance,
                                         const std::vector<ScreenOptions>& options) {
  const ScreenOptions* opts = FirstOptions(options);
  std::vector<const std::pair<const std::string, fingerprint::FingerprintPtr>*> docs;
  for (const auto& entry : fingerprints) docs.push_back(&entry);  // the map is already in byte order
  const int64_t n = static_cast<int64_t>(docs.size());
  const int64_t total64 = n * (n - 1) / 2;
  const int total = static_cast<int>(std::min<int64_t>(total64, INT32_MAX));
  const int step = ScreenProgressStep(total);
  std::vector<PairCandidate> out;
  int done = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (ctx.stop_requested()) break;
    for (int64_t j = i + 1; j < n; ++j) {
      const auto& fi = docs[i]->second;
      const auto& fj = docs[j]->second;
      if (fi && fj) {
        const int d = fingerprint::SimHashDistance(fi->SimHash, fj->SimHash);
        if (d <= maxDistance) out.push_back({docs[i]->first, docs[j]->first, 1.0 - d / 64.0});
      }
      if (done < INT32_MAX) ++done;
      if (done == total || done % step == 0) Report(opts, done, total);
    }
  }
  return out;
}

int MatchWorkerCount(int candidates, bool serialize, int processors) {
  const int cap = serialize ? 1 : kMaxMatchWorkers;
  int p = processors;
  if (p <= 0 || p >= cap) p = cap;
  return std::max(1, std::min(candidates, p));
}

int PairThreadShare(int processors, int activeWorkers, bool serialize) {
  if (serialize || processors <= 0) return 1;
  // Past a handful of threads one pair gains little and the kernel's share of
  // the time grows fast (measured on a 250-page pair), so the share is capped.
  // A third of a pair's work runs on one thread (the index's join, the pick,
  // the last steps), most of its wall time, so pairs matched side by side
  // share out half as many threads again as there are processors: while one
  // pair waits out such a step, the others' threads take its processors (on
  // 15 processors, four pairs of 6 threads kept 11 busy where pairs of 4 kept
  // 10.5). A pair alone has no neighbour to lend its idle processors to and
  // gets one thread each.
  const int workers = std::max(1, activeWorkers);
  const int threads = workers > 1 ? processors + processors / 2 : processors;
  return std::clamp((threads + workers - 1) / workers, 1, kMaxPairThreads);
}

int LonePairThreadShare() { return PairThreadShare(ProcessorCount(), 1, memguard::ShouldSerialize()); }

Result<std::vector<PairResult>> EvidenceMatchWith(const Service& service, const CancelToken& ctx,
                                                  const std::vector<PairCandidate>& candidates,
                                                  const DocumentMap& documents,
                                                  const fingerprint::FingerprintMap* fingerprints,
                                                  const MatchOptions& options, bool serialize, int processors,
                                                  const PairMatcher& matcher, EvidenceMatchRun* run) {
  if (candidates.empty()) return std::vector<PairResult>{};
  const size_t n = candidates.size();
  const bool wantLedger = static_cast<bool>(service.fingerprintPickLedgerDiag);
  std::vector<std::optional<PairMatch>> slots(n);
  std::atomic<int> doneCount{0};
  std::mutex progressMu;

  // The workers' own stop: the caller's cancellation, or running out of memory.
  std::stop_source stop;
  std::stop_callback forward(ctx, [&stop] { stop.request_stop(); });
  const CancelToken workerCtx = stop.get_token();
  std::mutex failMu;
  std::optional<Error> fatal;
  std::vector<std::optional<PairFailure>> failed(n);

  // Positions go out in order; with room for every position the queue is a
  // counter that never blocks.
  std::atomic<size_t> next{0};
  // Workers still taking pairs: a pair gets its share of the processors as it
  // starts, so the last pairs, running alone, get all of them.
  const int workers = MatchWorkerCount(static_cast<int>(n), serialize, processors);
  std::atomic<int> active{workers};
  // A document is in many pairs: its index side is built once for all of them.
  SideCache sides;
  auto worker = [&] {
    for (;;) {
      const size_t pos = next.fetch_add(1);
      if (pos >= n) {
        active.fetch_sub(1);
        return;
      }
      if (workerCtx.stop_requested()) continue;
      const PairCandidate& c = candidates[pos];
      try {
        MatchOptions pairOptions = options;
        pairOptions.PairThreads = PairThreadShare(processors, active.load(), serialize);
        if (!pairOptions.Sides) pairOptions.Sides = &sides;
        slots[pos] = matcher(service, workerCtx, c.DocA, c.DocB, documents, fingerprints, c.PreScore, pairOptions);
      } catch (const std::bad_alloc&) {
        // Out of memory is no fault of this pair: the analysis as a whole stops.
        slots[pos].reset();
        {
          std::lock_guard lock(failMu);
          if (!fatal) fatal = memguard::PressureError();
        }
        stop.request_stop();
        continue;
      } catch (...) {
        // One pair's fault leaves that pair out; the others are still matched.
        slots[pos].reset();
        std::string what = "unknown failure";
        try {
          throw;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        failed[pos] = PairFailure{c.DocA, c.DocB, what};
      }
      if (options.OnPairProgress) {
        const int done = doneCount.fetch_add(1) + 1;
        std::lock_guard lock(progressMu);
        options.OnPairProgress(done, static_cast<int>(n));
      }
    }
  };

  if (run) run->Workers = workers;
  {
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) pool.emplace_back(worker);
  }
  if (fatal) return std::unexpected(*fatal);
  if (run) {
    run->Failed.clear();
    for (auto& f : failed)
      if (f) run->Failed.push_back(std::move(*f));
  }

  std::vector<PairResult> out;
  for (size_t i = 0; i < n; ++i) {
    if (!slots[i]) continue;
    if (wantLedger) {
      const OrderedIDs ids = OrderPairIDs(candidates[i].DocA, candidates[i].DocB);
      service.fingerprintPickLedgerDiag(ids.A, ids.B, slots[i]->Ledger);
    }
    out.push_back(std::move(slots[i]->Result));
  }
  return out;
}

Result<std::vector<PairResult>> EvidenceMatch(const Service& service, const CancelToken& ctx,
                                              const std::vector<PairCandidate>& candidates,
                                              const DocumentMap& documents,
                                              const fingerprint::FingerprintMap* fingerprints,
                                              const MatchOptions& options, EvidenceMatchRun* run,
                                              const PairMatcher& matcher) {
  if (run) *run = {};
  if (candidates.empty()) return std::vector<PairResult>{};
  const bool serialize = memguard::ShouldSerialize();
  SideCache sides;
  MatchOptions opts = options;
  if (!opts.Sides) opts.Sides = &sides;
  // Every document's own figures are worked out before the pairs start, all
  // of them at once, in the order the pairs first read them (not for one pair
  // or a serialised run, which gain nothing by it, nor for a caller's matcher).
  if (!matcher && !serialize && candidates.size() > 1) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const PairCandidate& c : candidates)
      for (const std::string* id : {&c.DocA, &c.DocB})
        if (seen.insert(*id).second) ids.push_back(*id);
    WarmSides(ctx, ids, documents, fingerprints, opts);
  }
  return EvidenceMatchWith(service, ctx, candidates, documents, fingerprints, opts, serialize, ProcessorCount(),
                           matcher ? matcher : PairMatcher(matchOnePair), run);
}

}  // namespace tendra::similarity
