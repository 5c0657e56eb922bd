/*
 * Checks the two screens and the pair matching pool on small hand-built inputs whose candidate
 * counts, scores and progress calls can be worked out by hand. Signatures are built so that
 * documents agree in a chosen number of slots or bits, and a replaceable matcher lets the pool
 * tests decide which pairs succeed, throw or cancel. Pool tests mostly call EvidenceMatchWith,
 * which takes the serialise decision and processor count as arguments, so their results don't
 * depend on the machine. Callbacks handed to a matcher run on the worker threads and need their
 * own locking; progress callbacks are already called one at a time.
 */
#include "backend/domain/similarity/screen_match.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {
namespace {

using fingerprint::Fingerprint;
using fingerprint::FingerprintMap;

fingerprint::FingerprintPtr Fp(std::vector<uint64_t> minHash, uint64_t simHash = 0) {
  auto f = std::make_shared<Fingerprint>();
  f->MinHash = std::move(minHash);
  f->SimHash = simHash;
  return f;
}

// Different seeds must give signatures that differ in each slot, or the agreement counts would be
// off. Seed 1 starts at 1000003 and seed 2 at 2000006, so with 128 slots the two ranges can't
// meet.
std::vector<uint64_t> Slots(uint64_t seed, size_t n = 128) {
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = seed * 1000003 + i;
  return v;
}

// Groups of documents with identical signatures: each group of k gives
// k(k-1)/2 LSH pairs.
FingerprintMap Groups(const std::vector<int>& sizes) {
  FingerprintMap m;
  int doc = 0;
  for (size_t g = 0; g < sizes.size(); ++g) {
    for (int i = 0; i < sizes[g]; ++i) {
      char id[16];
      // Zero padding keeps the map's byte order equal to creation order, so d002 sorts before
      // d010.
      std::snprintf(id, sizeof id, "d%03d", doc++);
      m[id] = Fp(Slots(g + 1));
    }
  }
  return m;
}

TEST(MinHashScreenTest, AgreementAgainstTheThreshold) {
  // 64 of 128 slots agree: kept at 0.5 with that pre-score; 63 drop.
  for (int agree : {64, 63}) {
    std::vector<uint64_t> b = Slots(1);
    std::vector<uint64_t> other = Slots(2);
    // Slots from agree onward come from the other seed, so the equal ones form an unbroken run at
    // the front. With 64 equal slots 8 whole bands of 8 rows match, with 63 still 7, so both cases
    // are LSH candidates and only the threshold separates them: 63/128 is about 0.492.
    for (int i = agree; i < 128; ++i) b[i] = other[i];
    FingerprintMap m{{"a", Fp(Slots(1))}, {"b", Fp(b)}};
    const auto got = MinHashScreen({}, {}, m, 0.5);
    if (agree == 64) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].DocA, "a");
      EXPECT_EQ(got[0].DocB, "b");
      EXPECT_DOUBLE_EQ(got[0].PreScore, 0.5);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST(MinHashScreenTest, ProgressSteps) {
  struct Case {
    std::vector<int> groups;
    // Groups of 14, 4 and 3 give 91 + 6 + 3 = 100 pairs, and (100 + 49) / 50 makes the step 2.
    // Groups of 10 and 6 give 45 + 15 = 60, which is not above the limit of 60, so each pair is
    // reported. Two single documents give no pair at all, yet the screen still reports once with 0
    // of 0.
    int pairs;
    int step;
  } cases[] = {{{14, 4, 3}, 100, 2}, {{10, 6}, 60, 1}, {{1, 1}, 0, 1}};
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> calls;
    ScreenOptions opts;
    opts.OnProgress = [&](int done, int total) { calls.emplace_back(done, total); };
    const auto got = MinHashScreen({}, {}, Groups(c.groups), 0.9, {opts});
    EXPECT_EQ(static_cast<int>(got.size()), c.pairs);
    if (c.pairs == 0) {
      EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));
      continue;
    }
    // Holds because both totals are multiples of their step. Otherwise the screen would add one
    // more report for the last pair.
    ASSERT_EQ(static_cast<int>(calls.size()), c.pairs / c.step);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].first, static_cast<int>(i + 1) * c.step);
      EXPECT_EQ(calls[i].second, c.pairs);
    }
  }
  EXPECT_EQ(ScreenProgressStep(61), 2);
  EXPECT_EQ(ScreenProgressStep(60), 1);
}

TEST(MinHashScreenTest, LengthMismatchAndCancellation) {
  std::vector<uint64_t> shorter = Slots(1, 120);
  FingerprintMap m{{"a", Fp(Slots(1))}, {"b", Fp(shorter)}};
  // The shared bands make them an LSH pair; the agreement is 0.
  EXPECT_TRUE(MinHashScreen({}, {}, m, 0.01).empty());
  // A threshold of 0 lets the zero agreement through, which proves that the pair did reach the
  // comparison and was not merely missed by the LSH step.
  ASSERT_EQ(MinHashScreen({}, {}, m, 0).size(), 1u);
  EXPECT_EQ(MinHashScreen({}, {}, m, 0)[0].PreScore, 0);

  std::stop_source stop;
  int reports = 0;
  ScreenOptions opts;
  opts.OnProgress = [&](int done, int) {
    // Ten equal documents give 45 pairs with a step of 1, so the third report comes right after
    // the third pair is stored. The screen looks at the token before each pair and returns on the
    // fourth.
    if (++reports == 3) stop.request_stop();
    (void)done;
  };
  const auto got = MinHashScreen({}, stop.get_token(), Groups({10}), 0.5, {opts});
  EXPECT_EQ(got.size(), 3u) << "what was found before the cancellation comes back";
}

TEST(SimHashScreenTest, DistanceThreeAgainstFour) {
  // The entries are given out of order on purpose, since the result must follow the ids. The
  // distances are 3 bits for a and b, 4 for a and c, and 7 for b and c, so only the first pair is
  // within 3 and scores 1 - 3/64 = 0.953125.
  FingerprintMap m{{"c", Fp({}, 0xFull << 10)}, {"a", Fp({}, 0)}, {"b", Fp({}, 0x7)}};
  std::vector<std::pair<int, int>> calls;
  ScreenOptions opts;
  opts.OnProgress = [&](int done, int total) { calls.emplace_back(done, total); };
  const auto got = SimHashScreen({}, {}, m, 3, {opts});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].DocA, "a");
  EXPECT_EQ(got[0].DocB, "b");
  EXPECT_DOUBLE_EQ(got[0].PreScore, 0.953125);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  calls.clear();
  // One document gives n * (n - 1) / 2 = 0 pairs and the inner loop never runs. Unlike the MinHash
  // screen, this one has no separate report for an empty total.
  EXPECT_TRUE(SimHashScreen({}, {}, {{"a", Fp({}, 0)}}, 3, {opts}).empty());
  EXPECT_TRUE(calls.empty()) << "nothing is reported without pairs";
}

normalize::NormalizedDocumentPtr Doc(std::string id) {
  auto d = std::make_shared<normalize::NormalizedDocument>();
  d->DocID = std::move(id);
  return d;
}

std::vector<PairCandidate> Candidates(int n) {
  std::vector<PairCandidate> c;
  // DocA is the larger id by design: results and ledger calls must show a before b, while failures
  // must keep the order given here.
  for (int i = 0; i < n; ++i) c.push_back({"b" + std::to_string(i), "a" + std::to_string(i), 0.5});
  return c;
}

// A stand-in for the per-pair matcher: a result named after the pair, and
// whatever the test adds per pair id.
PairMatcher Fake(std::function<void(const std::string& id1)> each = {}) {
  return [each](const Service&, const CancelToken&, const std::string& id1, const std::string& id2,
                const DocumentMap&, const fingerprint::FingerprintMap*, double,
                const MatchOptions&) -> std::optional<PairMatch> {
    // Runs on a worker thread and before the result is built, so a throw from the callback leaves
    // the pair without a match, and a stop requested here still lets the current pair finish.
    if (each) each(id1);
    PairMatch m;
    const OrderedIDs ids = OrderPairIDs(id1, id2);
    m.Result.Score.DocAID = ids.A;
    m.Result.Score.DocBID = ids.B;
    m.Ledger.InputCandidates = static_cast<int>(id1.size());
    return m;
  };
}

TEST(EvidenceMatchTest, MissingDocumentStillReportsProgress) {
  DocumentMap docs{{"a", Doc("a")}};
  std::vector<std::pair<int, int>> calls;
  MatchOptions o;
  o.OnPairProgress = [&](int done, int total) { calls.emplace_back(done, total); };
  // No matcher is passed, so the real per-pair matcher runs and yields no result for the absent
  // document. The pair still counts as done, hence one report of 1 of 1.
  const auto got = EvidenceMatch({}, {}, {{"a", "missing", 0.9}}, docs, nullptr, o);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_TRUE(EvidenceMatch({}, {}, {}, docs, nullptr, o)->empty());
}

TEST(EvidenceMatchTest, WorkerCountsAndOrder) {
  struct Case {
    int candidates;
    bool serialize;
    int processors;
    // Serialising gives one worker; otherwise the cap is 4. Processor counts of 0 or less, or of 4
    // and more, mean the cap, and the candidate count then limits it: 2 candidates on 8 processors
    // give 2 workers.
    int workers;
  } cases[] = {{6, false, 8, 4}, {2, false, 8, 2}, {6, true, 8, 1}, {6, false, 3, 3},
               {6, false, 0, 4}, {6, false, -1, 4}, {1, false, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWorkerCount(c.candidates, c.serialize, c.processors), c.workers) << c.candidates;
    std::mutex mu;
    std::set<std::thread::id> threads;
    EvidenceMatchRun run;
    MatchOptions o;
    int progress = 0;
    // A plain int is enough: the pool calls this under its own mutex, and the total is read only
    // after the workers have been joined.
    o.OnPairProgress = [&](int, int) { ++progress; };
    Service svc;
    std::vector<std::string> ledgerOrder;
    SetFingerprintPickLedgerDiag(&svc, [&](const std::string& a, const std::string& b, const FingerprintPickLedger&) {
      ledgerOrder.push_back(a + "/" + b);
    });
    const auto got = EvidenceMatchWith(svc, {}, Candidates(c.candidates), {}, nullptr, o, c.serialize, c.processors,
                                       Fake([&](const std::string&) {
                                         std::lock_guard lock(mu);
                                         threads.insert(std::this_thread::get_id());
                                       }),
                                       &run);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(run.Workers, c.workers);
    // Only an upper bound can be checked, because a fast worker may take several positions before
    // another one has started.
    EXPECT_LE(static_cast<int>(threads.size()), c.workers);
    ASSERT_EQ(static_cast<int>(got->size()), c.candidates);
    for (int i = 0; i < c.candidates; ++i) {
      EXPECT_EQ((*got)[i].Score.DocAID, "a" + std::to_string(i)) << "candidate order";
      EXPECT_EQ(ledgerOrder[i], "a" + std::to_string(i) + "/b" + std::to_string(i)) << "smaller id first";
    }
    EXPECT_EQ(progress, c.candidates);
  }
  SetFingerprintPickLedgerDiag(nullptr, {});  // no service: nothing happens
}

// A pair's share of the processors: shared out among the workers still taking
// pairs, never below one nor above the cap, and one whenever memory makes the
// pool serial.
TEST(EvidenceMatchTest, PairThreadShares) {
  struct Case {
    int processors;
    int active;
    bool serialize;
    int threads;
  } cases[] = {{15, 4, false, 6}, {16, 4, false, 6}, {15, 3, false, 8}, {15, 1, false, 8}, {15, 0, false, 8},  {6, 1, false, 6},
               {3, 4, false, 1},  {16, 4, true, 1},  {16, 1, true, 1},  {0, 1, false, 1},   {-2, 2, false, 1},
               {8, 2, false, 6},  {40, 2, false, 8}, {8, 4, false, 3},  {4, 4, false, 2},  {2, 4, false, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(PairThreadShare(c.processors, c.active, c.serialize), c.threads)
        << c.processors << " processors, " << c.active << " active, serialize " << c.serialize;

  // What the matcher is given: a lone pair gets every processor, a serial
  // pool one, and a full pool at least its even share.
  struct Run {
    int candidates;
    bool serialize;
    int processors;
    int least;
    int most;
  } runs[] = {{1, false, 6, 6, 6}, {1, false, 12, 8, 8}, {1, true, 12, 1, 1}, {6, true, 12, 1, 1},
              {40, false, 12, 3, 8}};
  for (const Run& r : runs) {
    std::mutex mu;
    std::vector<int> seen;
    // Written out instead of using Fake's callback, which sees only the first id, because the
    // thread share arrives in the options.
    PairMatcher m = [&](const Service& s, const CancelToken& t, const std::string& id1, const std::string& id2,
                        const DocumentMap& d, const fingerprint::FingerprintMap* f, double p,
                        const MatchOptions& o) {
      {
        std::lock_guard lock(mu);
        seen.push_back(o.PairThreads);
      }
      return Fake()(s, t, id1, id2, d, f, p, o);
    };
    ASSERT_TRUE(EvidenceMatchWith({}, {}, Candidates(r.candidates), {}, nullptr, {}, r.serialize, r.processors, m));
    ASSERT_EQ(static_cast<int>(seen.size()), r.candidates);
    // The share is taken as each pair starts, so in the run of 40 it may vary. Four active workers
    // on 12 processors give (18 + 3) / 4 = 5, and it rises to 8 as workers run out of pairs.
    for (int threads : seen) {
      EXPECT_GE(threads, r.least) << r.candidates << " candidates";
      EXPECT_LE(threads, r.most) << r.candidates << " candidates";
    }
  }
}

TEST(EvidenceMatchTest, CancellationReturnsWhatWasDone) {
  std::stop_source stop;
  int progress = 0;
  MatchOptions o;
  o.OnPairProgress = [&](int, int) { ++progress; };
  // Serialising gives a single worker, so pairs run strictly in order and the outcome is exact. b1
  // asks for the stop but still returns its match, which is kept and reported; b2 to b4 are then
  // skipped before the matcher is called.
  const auto got = EvidenceMatchWith({}, stop.get_token(), Candidates(5), {}, nullptr, o, true, 8,
                                     Fake([&](const std::string& id1) {
                                       if (id1 == "b1") stop.request_stop();
                                     }));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].Score.DocAID, "a1");
  EXPECT_EQ(progress, 2) << "skipped pairs report no progress";
}

TEST(EvidenceMatchTest, AThrowingPairIsLeftOutAndNamedWhileTheOthersAreMatched) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {"an exception", [] { throw std::runtime_error("broken table"); }, "broken table"},
      {"not an exception", [] { throw 7; }, "unknown failure"},
  };
  for (const Case& c : cases) {
    for (bool serialize : {true, false}) {
      EvidenceMatchRun run;
      // The record must be emptied by the call itself, or this entry would show up in the
      // comparison of Failed below.
      run.Failed.push_back({"stale", "entry", "from an earlier call"});
      int progress = 0;
      MatchOptions o;
      o.OnPairProgress = [&](int, int) { ++progress; };
      const auto got = EvidenceMatchWith({}, {}, Candidates(40), {}, nullptr, o, serialize, 8,
                                         Fake([&](const std::string& id1) {
                                           if (id1 == "b3" || id1 == "b17") c.fail();
                                         }),
                                         &run);
      ASSERT_TRUE(got.has_value()) << c.name;
      ASSERT_EQ(got->size(), 38u) << c.name;
      for (const auto& r : *got) {
        EXPECT_NE(r.Score.DocAID, "a3") << c.name;
        EXPECT_NE(r.Score.DocAID, "a17") << c.name;
      }
      EXPECT_EQ((*got)[3].Score.DocAID, "a4") << c.name << ": the rest keep candidate order";
      // Failures are stored by candidate position and gathered after the workers end, so b3 comes
      // before b17 even when four workers fail them in the other order.
      EXPECT_EQ(run.Failed, (std::vector<PairFailure>{{"b3", "a3", c.text}, {"b17", "a17", c.text}})) << c.name;
      EXPECT_EQ(progress, 40) << c.name << ": a failed pair was matched, so it counts";
    }
  }
}

TEST(EvidenceMatchTest, RunningOutOfMemoryInOnePairFailsTheCall) {
  for (bool serialize : {true, false}) {
    std::atomic<int> after{0};
    EvidenceMatchRun run;
    const auto got = EvidenceMatchWith({}, {}, Candidates(40), {}, nullptr, {}, serialize, 8,
                                       Fake([&](const std::string& id1) {
                                         if (id1 == "b3") throw std::bad_alloc();
                                         // Counted only from b10 on, and atomically, since several
                                         // workers may get here together.
                                         if (id1.size() > 2) ++after;  // b10 and later
                                       }),
                                       &run);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), memguard::kPressureText);
    // With one worker nothing can start after b3 throws. With several, others may already have
    // taken later pairs before the stop is seen, so no count is promised.
    if (serialize) {
      EXPECT_EQ(after.load(), 0) << "the rest stop as on cancellation";
    }
  }
}

TEST(EvidenceMatchTest, TheStandInMatcherOfTheEntryAndItsRunRecord) {
  DocumentMap docs{{"a", Doc("a")}, {"b", Doc("b")}};
  EvidenceMatchRun run;
  // Both candidates name the same two documents in opposite order. They are matched as separate
  // pairs, so one can fail while the other succeeds, and the failure keeps its ids as given.
  const auto got = EvidenceMatch({}, {}, {{"a", "b", 0.9}, {"b", "a", 0.9}}, docs, nullptr, {}, &run,
                                 Fake([](const std::string& id1) {
                                   if (id1 == "b") throw std::runtime_error("boom");
                                 }));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(run.Failed, (std::vector<PairFailure>{{"b", "a", "boom"}}));
  // This entry finds the processor count and the serialise decision by itself, so the exact pool
  // size depends on the machine.
  EXPECT_GE(run.Workers, 1);
}

}  // namespace
}  // namespace tendra::similarity
