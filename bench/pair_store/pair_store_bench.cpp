// Stores the result of a 20-document job (190 pairs, 500 segments each, bid-sized
// paragraph texts) through SQLiteCompareRepo::SaveJobResults and, as the
// baseline, inserts the same rows into the same schema with one bare prepared
// insert per table in one transaction. Each iteration starts from empty tables
// in a real database file made by the migrations; the emptying is not timed.
// The last benchmark lists the segments of one pair of 500.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/config.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"

namespace {

using tendra::compare::PairRecord;
using tendra::compare::SegmentRecord;
using tendra::storage::Database;

// 20 documents give 20 × 19 / 2 = 190 pairs. With 500 segments each, that is 95,000 segment rows,
// or 95,190 rows counting the pairs, which is the "rows" counter of the save benchmark.
constexpr int kPairs = 190;
constexpr int kSegmentsPerPair = 500;

// The standard engine is specified exactly, so the rows are the same everywhere.
class Gen {
 public:
  explicit Gen(uint64_t seed) : engine_(seed) {}
  // Returns 0 to n - 1, so n must not be 0. A plain remainder is used because the results of the
  // standard distributions differ between library implementations, while the engine's do not.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

// A paragraph of 60 to 260 Han characters with some punctuation and numbers.
std::string Paragraph(Gen& g) {
  std::string s;
  const size_t target = 60 + g.Below(200);
  // The count is checked only between rounds, and one round can add a character and a five-digit
  // number, so a text may pass its target by up to five before the closing stop is added.
  while (tendra::utf8::RuneCount(s) < target) {
    tendra::utf8::AppendRune(s, U'\u4E00' + g.Below(3000));
    // One draw in 20 adds a comma and one adds a number; the other 18 add nothing.
    const uint32_t k = g.Below(20);
    if (k == 0) s += "，";
    if (k == 1) s += std::to_string(g.Below(100000));
  }
  return s + "。";
}

// Segments of all pairs lie in one flat list, grouped in pair order: pair p owns entries 500 × p
// to 500 × p + 499 and is named by their PairID.
struct Job {
  std::vector<PairRecord> pairs;
  std::vector<SegmentRecord> segments;
};

// Built on the first call and shared by the benchmarks, which call it before their loops so that
// generation is not timed. The rows depend on the order of the draws: adding or moving one changes
// the values after it.
const Job& TheJob() {
  static const Job job = [] {
    Gen g(28);
    std::vector<std::string> texts;
    // The segments take 190,000 texts from this pool of 4,000, so texts repeat. The bound in the
    // TextA and TextB draws must match the pool size.
    for (int i = 0; i < 4000; ++i) texts.push_back(Paragraph(g));
    Job j;
    for (int p = 0; p < kPairs; ++p) {
      PairRecord pr;
      pr.ID = "pair-" + std::to_string(p);
      pr.JobID = "job-1";
      pr.DocAID = "doc-a" + std::to_string(p);
      pr.DocBID = "doc-b" + std::to_string(p);
      pr.OverallScore = g.Below(1000) / 1000.0;
      pr.SimHashDistance = static_cast<int>(g.Below(64));
      pr.MinHashJaccard = g.Below(1000) / 1000.0;
      pr.EvidenceScore = pr.OverallScore;
      pr.Flag = "medium";
      pr.MetadataFlagsJSON = "[\"same_author\"]";
      pr.ImageCompareJSON = "{\"exact\":0,\"similar\":1}";
      // Copied, not moved, because the segment loop below still reads pr.ID.
      j.pairs.push_back(pr);
      for (int s = 0; s < kSegmentsPerPair; ++s) {
        SegmentRecord r;
        r.ID = pr.ID + "-seg-" + std::to_string(s);
        r.PairID = pr.ID;
        r.SegAIndex = s;
        // The shift of 0 to 19 lets B indexes repeat or run backwards: segment 10 shifted by 19
        // gets 29, while segment 11 shifted by 0 gets 11.
        r.SegBIndex = s + static_cast<int>(g.Below(20));
        r.SegANormID = "na-" + std::to_string(s);
        r.SegBNormID = "nb-" + std::to_string(s);
        r.Score = g.Below(1000) / 1000.0;
        r.EvidenceScore = r.Score;
        r.TextA = texts[g.Below(4000)];
        r.TextB = texts[g.Below(4000)];
        r.MatchKind = "confirmed";
        // The ranges follow s, not the text lengths. For s = 2, A is 200 to 290 and B is 240 to
        // 330, so ranges within a pair do not overlap on either side.
        r.CleanStartA = 100 * s, r.CleanEndA = 100 * s + 90, r.CleanStartB = 120 * s, r.CleanEndB = 120 * s + 90;
        r.LocalStartA = 0, r.LocalEndA = 30, r.LocalStartB = 2, r.LocalEndB = 32;
        r.EvidenceTier = "orange";
        r.TierReason = "anchor:21";
        r.MaxAnchor = 21;
        r.Coverage = 0.7;
        r.EvidenceScale = "paragraph";
        r.DiffStructJSON = "[{\"startA\":3,\"endA\":5,\"startB\":3,\"endB\":4}]";
        r.SentenceBlocksJSON = "[]";
        j.segments.push_back(std::move(r));
      }
    }
    return j;
  }();
  return job;
}

class Store {
 public:
  Store() {
    auto db = tendra::storage::Open(tmp_.Path() / "tendra.db");
    if (!db) std::abort();
    db_ = *db;
  }
  // Deletes segments before the pairs they refer to. The connection is local, so it is gone before
  // the timed part starts.
  void Empty() {
    auto c = db_->Acquire();
    if (!c.Exec("DELETE FROM similar_segments; DELETE FROM compare_pairs;")) std::abort();
  }
  std::shared_ptr<Database> db() const { return db_; }

 private:
  // Declared before db_ so that the directory exists when the database is opened in it and
  // outlives this object's hold on the database.
  tendra::fileio::TempDir tmp_{"pairstore"};
  std::shared_ptr<Database> db_;
};

void BM_SaveJobResults(benchmark::State& state) {
  const Job& job = TheJob();
  Store store;
  tendra::storage::SQLiteCompareRepo repo(store.db());
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration writes the same IDs, so the previous rows must go first.
    store.Empty();
    state.ResumeTiming();
    if (!repo.SaveJobResults({}, job.pairs, job.segments)) state.SkipWithError("save failed");
  }
  state.counters["rows"] = static_cast<double>(job.pairs.size() + job.segments.size());
}

// The same rows, bound straight into one prepared insert per table.
void BM_BarePreparedInserts(benchmark::State& state) {
  const Job& job = TheJob();
  Store store;
  for (auto _ : state) {
    state.PauseTiming();
    store.Empty();
    state.ResumeTiming();
    // Acquiring the connection, beginning, preparing and committing all count towards the baseline
    // time.
    auto c = store.db()->Acquire();
    tendra::storage::Tx tx(c);
    if (!tx.Begin()) state.SkipWithError("begin failed");
    {
      // The inner block ends this statement before the segment insert is prepared and before the
      // commit.
      auto st = c.Prepare(
          "INSERT INTO compare_pairs (id, job_id, doc_a_id, doc_b_id, overall_score, simhash_distance, "
          "minhash_jaccard, ngram_score, metadata_risk, format_score, flag, metadata_flags_json, "
          "excluded_segment_count, image_compare_json, segments_algo_version) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      for (const auto& p : job.pairs) {
        // SQLite needs a statement that has run to be reset before it takes new values.
        st->Reset();
        // Values are bound by position, so their order must follow the column list; EvidenceScore
        // goes into ngram_score.
        st->BindAll(p.ID, p.JobID, p.DocAID, p.DocBID, p.OverallScore, p.SimHashDistance, p.MinHashJaccard,
                    p.EvidenceScore, p.MetadataRisk, p.FormatScore, p.Flag, p.MetadataFlagsJSON,
                    p.ExcludedSegmentCount, p.ImageCompareJSON, std::string(tendra::compare::kSegmentsAlgoVersion));
        if (!st->Run()) state.SkipWithError("pair insert failed");
      }
    }
    {
      auto st = c.Prepare(
          "INSERT INTO similar_segments (id, pair_id, seg_a_index, seg_b_index, seg_a_norm_id, seg_b_norm_id, "
          "score, ngram_score, text_a, text_b, excluded_by_tender, match_kind, clean_start_a, clean_end_a, "
          "clean_start_b, clean_end_b, local_start_a, local_end_a, local_start_b, local_end_b, evidence_tier, "
          "tier_reason, max_anchor, coverage, evidence_scale, diff_struct_json, sentence_blocks_json, diff_path) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '')");
      for (const auto& s : job.segments) {
        st->Reset();
        // Binds 27 values for 28 columns, as diff_path is a literal in the SQL.
        st->BindAll(s.ID, s.PairID, s.SegAIndex, s.SegBIndex, s.SegANormID, s.SegBNormID, s.Score,
                    s.EvidenceScore, s.TextA, s.TextB, s.ExcludedByTender, s.MatchKind, s.CleanStartA, s.CleanEndA,
                    s.CleanStartB, s.CleanEndB, s.LocalStartA, s.LocalEndA, s.LocalStartB, s.LocalEndB,
                    s.EvidenceTier, s.TierReason, s.MaxAnchor, s.Coverage, s.EvidenceScale, s.DiffStructJSON,
                    s.SentenceBlocksJSON);
        if (!st->Run()) state.SkipWithError("segment insert failed");
      }
    }
    if (!tx.Commit()) state.SkipWithError("commit failed");
  }
}

void BM_ListSegmentsByPair(benchmark::State& state) {
  const Job& job = TheJob();
  Store store;
  tendra::storage::SQLiteCompareRepo repo(store.db());
  // Saved once, outside the loop, so only the listing is timed.
  if (!repo.SaveJobResults({}, job.pairs, job.segments)) state.SkipWithError("save failed");
  size_t n = 0;
  for (auto _ : state) {
    // Reads pair-189, whose 500 segments come last in the saved list.
    auto segs = repo.ListSegmentsByPair({}, job.pairs.back().ID);
    if (!segs) state.SkipWithError("list failed");
    n = segs ? segs->size() : 0;
    benchmark::DoNotOptimize(segs);
  }
  state.counters["segments"] = static_cast<double>(n);
}

// The two write benchmarks run the same fixed number of iterations; for the listing the library
// picks the count.
BENCHMARK(BM_BarePreparedInserts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveJobResults)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListSegmentsByPair)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
