/*
 * Checks the SQLite compare store against a real database file that is opened anew for each test.
 * The first tests cover job lookups, result caches and damaged rows; the next cover saving,
 * replacing and counting pairs and segments, including rollback. The last two build segment
 * records from similarity matches, cap them and store them, once from hand-made paragraphs and
 * once from two parsed bid files. Those check that what the matcher produces comes back unchanged,
 * so a new record field has to pass through the save and the listing to keep them green.
 */
#include "backend/infra/storage/compare_repo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/policy.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "backend/infra/storage/migrate.h"

namespace tendra::storage {
namespace {

using compare::Job;
using compare::PairRecord;
using compare::SegmentRecord;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A default token has no stop source behind it, so calls that use it can't be cancelled.
const CancelToken kCtx;

// Builds times from whole milliseconds, so a stored time can be compared for equality with the one
// that was saved.
timefmt::TimePoint Ms(int64_t ms) { return timefmt::FromUnixMillis(ms); }

// Gives each test its own database file and a repo over it. The member order matters: members are
// destroyed in reverse, so repo_ and db_ let go of the file before tmp_ goes.
class CompareStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Open(tmp_.Path() / "tendra.db");
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    repo_ = std::make_unique<SQLiteCompareRepo>(db_);
  }
  // Runs raw SQL past the repo, for rows the repo itself wouldn't write. The ASSERT only returns
  // from this helper: the test is marked failed but its body runs on.
  void Exec(const std::string& sql) {
    auto c = db_->Acquire();
    ASSERT_TRUE(c.Exec(sql)) << sql;
  }
  // Returns -1 when the statement can't be prepared or stepped, a value no test expects, so a
  // broken query can't pass as an empty table. The table name is pasted into the SQL; pass
  // literals only.
  int64_t Count(const std::string& table) {
    auto c = db_->Acquire();
    auto st = c.Prepare("SELECT COUNT(*) FROM " + table);
    if (!st || !st->Step().value_or(false)) return -1;
    return st->Int64(0);
  }

  // StartedAt and EndedAt stay unset; tests that need them set them before Create. createdMs
  // decides the order in the listings.
  Job MakeJob(std::string id, std::string project, std::string status, int64_t createdMs) {
    Job j;
    j.ID = std::move(id);
    j.ProjectID = std::move(project);
    j.Status = std::move(status);
    j.Config = compare::DefaultConfig();
    j.Progress = {"normalize", 5, "准备"};
    j.CreatedAt = Ms(createdMs);
    return j;
  }
  void Create(const Job& j) { ASSERT_TRUE(repo_->CreateJob(kCtx, j)) << j.ID; }

  fileio::TempDir tmp_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<SQLiteCompareRepo> repo_;
};

// ---- jobs ---------------------------------------------------------------------------------

TEST_F(CompareStoreTest, JobRoundTripWithOptionalTimes) {
  Job j = MakeJob("j1", "p1", "pending", 1'700'000'000'123);
  j.Config.TenderDocID = "tender";
  j.Config.ExclusionIndexByDoc["d1"] = {2, 4};
  Create(j);
  auto back = repo_->GetJob(kCtx, "j1");
  ASSERT_TRUE(back) << back.error().Text();
  // An unset time must come back unset and not as the zero time, or a waiting job would look
  // started.
  EXPECT_FALSE(back->StartedAt);
  EXPECT_FALSE(back->EndedAt);
  EXPECT_EQ(back->CreatedAt, j.CreatedAt);
  EXPECT_EQ(back->Progress, j.Progress);
  // Both configs are encoded before the comparison, so the default values, the tender id and the
  // exclusion list {2, 4} are checked in one go.
  EXPECT_EQ(compare::EncodeConfig(back->Config), compare::EncodeConfig(j.Config));

  j.Status = "running";
  // Only the start time is set here, so the checks below also show that the two optional times are
  // stored apart from each other.
  j.StartedAt = Ms(1'700'000'000'456);
  j.ErrorMsg = "x";
  j.ProjectID = "other";  // not rewritten
  ASSERT_TRUE(repo_->UpdateJob(kCtx, j));
  back = repo_->GetJob(kCtx, "j1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Status, "running");
  ASSERT_TRUE(back->StartedAt);
  EXPECT_EQ(*back->StartedAt, Ms(1'700'000'000'456));
  EXPECT_FALSE(back->EndedAt);
  EXPECT_EQ(back->ProjectID, "p1");
  EXPECT_EQ(back->ErrorMsg, "x");

  auto missing = repo_->GetJob(kCtx, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(compare::IsNoRows(missing.error()));
  auto update = repo_->UpdateJob(kCtx, MakeJob("nope", "p1", "failed", 1));
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Text(), compare::kErrJobNotFound);
  // j still has the id "j1", so the insert hits the unique key. Creating never overwrites a stored
  // job.
  auto dup = repo_->CreateJob(kCtx, j);
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().Text(), HasSubstr("UNIQUE"));
}

TEST_F(CompareStoreTest, RunningAndQueuedLookups) {
  // The outer Result is a success and the inner optional is empty: having no running job is a
  // normal answer, not an error.
  auto none = repo_->GetRunningJobByProject(kCtx, "p1");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // p1 gets two running jobs, created at 100 and 300, and the older is inserted first. The
  // completed job at 400 is newer than both, so a lookup that ignored the status would return
  // "done".
  Create(MakeJob("r-old", "p1", "running", 100));
  Create(MakeJob("r-new", "p1", "running", 300));
  Create(MakeJob("r-p2", "p2", "running", 200));
  Create(MakeJob("q1", "p1", "queued", 250));
  Create(MakeJob("done", "p1", "completed", 400));

  auto running = repo_->GetRunningJobByProject(kCtx, "p1");
  ASSERT_TRUE(running && *running);
  EXPECT_EQ((*running)->ID, "r-new");
  auto queued = repo_->GetQueuedJobByProject(kCtx, "p1");
  ASSERT_TRUE(queued && *queued);
  EXPECT_EQ((*queued)->ID, "q1");
  EXPECT_FALSE(*repo_->GetQueuedJobByProject(kCtx, "p2"));

  auto all = repo_->ListRunningJobs(kCtx);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& j : *all) ids.push_back(j.ID);
  // Sorted by creation time across projects, 100, 200, 300. This is the opposite direction to
  // ListJobsByProject, which starts with the newest.
  EXPECT_EQ(ids, (std::vector<std::string>{"r-old", "r-p2", "r-new"}));
  EXPECT_EQ(repo_->ListQueuedJobs(kCtx)->size(), 1u);
}

TEST_F(CompareStoreTest, ListJobsByProjectDefaultsTo20) {
  for (int i = 0; i < 25; ++i) Create(MakeJob("j" + std::to_string(i), "p1", "completed", 1000 + i));
  // Created at 5000, later than all p1 jobs, so it would lead the list if the project filter were
  // lost.
  Create(MakeJob("elsewhere", "p2", "completed", 5000));
  for (int limit : {0, -3}) EXPECT_EQ(repo_->ListJobsByProject(kCtx, "p1", limit)->size(), 20u) << limit;
  auto five = repo_->ListJobsByProject(kCtx, "p1", 5);
  ASSERT_TRUE(five);
  ASSERT_EQ(five->size(), 5u);
  // The jobs were created at 1000 to 1024, so a limit of 5 gives j24 down to j20.
  EXPECT_EQ(five->front().ID, "j24");
  EXPECT_EQ(five->back().ID, "j20");
  EXPECT_EQ(repo_->ListJobsByProject(kCtx, "p1", 100)->size(), 25u);
}

TEST_F(CompareStoreTest, LatestCompletedJobSkipsAnyNumberOfReruns) {
  auto none = repo_->GetLatestCompletedJob(kCtx, "p1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), compare::kErrNoResult);

  Job older = MakeJob("full-old", "p1", "completed", 10);
  older.EndedAt = Ms(20);
  Create(older);
  Job full = MakeJob("full", "p1", "completed", 30);
  full.EndedAt = Ms(40);
  full.Config.RerunPairID = "   ";  // blank: not a rerun
  Create(full);
  // Ends at 9'999, later than all the others, so it would win if failed jobs were let in.
  Job failed = MakeJob("failed", "p1", "failed", 50);
  failed.EndedAt = Ms(9'999);
  Create(failed);
  // 21 pair reruns ended after the full analysis.
  for (int i = 0; i < 21; ++i) {
    // The count of 21 is one more than the default list limit of 20. A lookup that fetched only
    // the latest 20 jobs and then dropped the reruns would find no full analysis.
    Job rerun = MakeJob("rerun" + std::to_string(i), "p1", "completed", 100 + i);
    rerun.EndedAt = Ms(1000 + i);
    rerun.Config.RerunPairID = "pair-" + std::to_string(i);
    Create(rerun);
  }
  // The reruns ended at 1000 to 1020 and are passed over. Of the two full analyses the one that
  // ended at 40 beats the one at 20.
  auto latest = repo_->GetLatestCompletedJob(kCtx, "p1");
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(latest->ID, "full");
  EXPECT_FALSE(repo_->GetLatestCompletedJob(kCtx, "p2"));
}

TEST_F(CompareStoreTest, ResultCaches) {
  Create(MakeJob("j1", "p1", "completed", 1));
  // Runs the same checks on both caches through pointers to member functions. Each pass starts
  // from an empty cache on the same job, so a save that wrote to the other's column would show.
  for (auto [save, load] : {std::pair{&SQLiteCompareRepo::SaveL2ResultCache, &SQLiteCompareRepo::LoadL2ResultCache},
                            std::pair{&SQLiteCompareRepo::SaveCardSummaryCache,
                                      &SQLiteCompareRepo::LoadCardSummaryCache}}) {
    EXPECT_EQ(*((*repo_).*load)(kCtx, "j1"), "");
    ASSERT_TRUE(((*repo_).*save)(kCtx, "j1", "{\"pairs\":[]}"));
    EXPECT_EQ(*((*repo_).*load)(kCtx, "j1"), "{\"pairs\":[]}");
    // Saving an empty text after a real one must clear the column, not be skipped as nothing to
    // do.
    ASSERT_TRUE(((*repo_).*save)(kCtx, "j1", ""));
    EXPECT_EQ(*((*repo_).*load)(kCtx, "j1"), "");
    auto missing = ((*repo_).*load)(kCtx, "nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "");
    auto s = ((*repo_).*save)(kCtx, "nope", "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), compare::kErrJobNotFound);
  }
  // A job update leaves the caches alone.
  ASSERT_TRUE(repo_->SaveL2ResultCache(kCtx, "j1", "cached"));
  // MakeJob builds a job that knows nothing of the cached text, so an update that rewrote the
  // whole row would wipe it.
  ASSERT_TRUE(repo_->UpdateJob(kCtx, MakeJob("j1", "p1", "completed", 1)));
  EXPECT_EQ(*repo_->LoadL2ResultCache(kCtx, "j1"), "cached");
}

TEST_F(CompareStoreTest, DamagedStoredJobs) {
  // Written as raw SQL because both JSON texts are cut short. The two columns are treated
  // differently: a bad config is an error, while bad progress reads as the default Progress.
  Exec("INSERT INTO compare_jobs (id, project_id, status, config_json, progress_json, created_at) VALUES "
       "('bad-config', 'p1', 'running', '{\"maxDiffSegments\":\"x\"', '{}', 1), "
       "('bad-progress', 'p2', 'running', '{}', '{\"stage\":', 2)");
  auto bad = repo_->GetJob(kCtx, "bad-config");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Text(), HasSubstr("decode compare config"));
  // The list holds one readable row and one damaged row and still fails as a whole, so a caller
  // never gets a list that silently lacks a job.
  EXPECT_FALSE(repo_->ListRunningJobs(kCtx));
  EXPECT_FALSE(repo_->GetRunningJobByProject(kCtx, "p1"));
  auto progress = repo_->GetJob(kCtx, "bad-progress");
  ASSERT_TRUE(progress) << progress.error().Text();
  EXPECT_EQ(progress->Progress, compare::Progress{});
}

// ---- pairs and segments ---------------------------------------------------------------------

PairRecord Pair(std::string id, std::string job, double score) {
  // Most fields get a value that differs from the default, so a column left out of a statement
  // shows up when records are compared. The overall and evidence scores share one value, so mixing
  // up those two would go unseen.
  PairRecord p;
  p.ID = std::move(id);
  p.JobID = std::move(job);
  p.DocAID = "da";
  p.DocBID = "db";
  p.OverallScore = score;
  p.SimHashDistance = 7;
  p.MinHashJaccard = 0.4;
  p.EvidenceScore = score;
  p.MetadataRisk = 0.3;
  p.FormatScore = 0.25;
  p.Flag = "medium";
  p.MetadataFlagsJSON = "[\"same_author\"]";
  p.ExcludedSegmentCount = 2;
  p.ImageCompareJSON = "{\"exact\":1}";
  p.SegmentsAlgoVersion = "v-test";
  return p;
}

// Fills the evidence, span and diff fields too, which the listing returns and GetSegment leaves
// out. EvidenceScore equals the score; tests of its default set it themselves.
SegmentRecord Segment(std::string id, std::string pair, double score, std::string kind = "confirmed") {
  SegmentRecord s;
  s.ID = std::move(id);
  s.PairID = std::move(pair);
  s.SegAIndex = 3;
  s.SegBIndex = 8;
  s.SegANormID = "na";
  s.SegBNormID = "nb";
  s.Score = score;
  s.EvidenceScore = score;
  s.TextA = "投标人应当具备独立法人资格";
  s.TextB = "投标人须具备独立法人资格";
  s.ExcludedByTender = true;
  s.MatchKind = std::move(kind);
  // Clean spans count UTF-8 bytes and local spans count characters. TextA has 13 characters of 3
  // bytes each, hence 49 - 10 = 39 and 14 - 1 = 13; TextB has 12, hence 56 - 20 = 36 and 14 - 2 =
  // 12.
  s.CleanStartA = 10, s.CleanEndA = 49, s.CleanStartB = 20, s.CleanEndB = 56;
  s.LocalStartA = 1, s.LocalEndA = 14, s.LocalStartB = 2, s.LocalEndB = 14;
  s.EvidenceTier = "orange";
  s.TierReason = "anchor:14";
  s.MaxAnchor = 14;
  s.Coverage = 0.625;
  s.EvidenceScale = "paragraph";
  // Positions count characters from 0: 3 to 5 in TextA is "应当" and 3 to 4 in TextB is "须", the one
  // place where the texts differ.
  s.DiffStructJSON = "[{\"startA\":3,\"endA\":5,\"startB\":3,\"endB\":4}]";
  s.SentenceBlocksJSON = "[]";
  return s;
}

TEST_F(CompareStoreTest, SaveJobResultsStoresEveryFieldAndListsStrongestFirst) {
  // Saving nothing is a success, so callers needn't check for empty results first.
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {}, {}));
  std::vector<PairRecord> pairs{Pair("p-low", "j1", 0.3), Pair("p-high", "j1", 0.9), Pair("p-other", "j2", 0.5)};
  // A blank version is replaced by the current kSegmentsAlgoVersion on save, while a given one
  // such as "v-test" is kept. The two listed pairs check one case each.
  pairs[0].SegmentsAlgoVersion = "";
  const std::vector<SegmentRecord> segments{Segment("s1", "p-high", 0.6), Segment("s2", "p-high", 0.95),
                                            Segment("s3", "p-low", 0.7)};
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, pairs, segments));

  EXPECT_EQ(*repo_->CountPairsByJob(kCtx, "j1"), 2);
  auto listed = repo_->ListPairsByJob(kCtx, "j1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // The pair with 0.9 comes first although the one with 0.3 was inserted before it. The whole
  // record is compared.
  EXPECT_EQ((*listed)[0], pairs[1]);
  EXPECT_EQ((*listed)[1].SegmentsAlgoVersion, compare::kSegmentsAlgoVersion);

  auto segs = repo_->ListSegmentsByPair(kCtx, "p-high");
  ASSERT_TRUE(segs);
  ASSERT_EQ(segs->size(), 2u);
  EXPECT_EQ((*segs)[0], segments[1]);
  EXPECT_EQ((*segs)[1], segments[0]);

  auto one = repo_->GetSegment(kCtx, "s3");
  ASSERT_TRUE(one);
  // Names the fields GetSegment fills. The rest stay at their defaults here, so the equality below
  // fails if the single read starts to return more or fewer fields than these.
  SegmentRecord partial;
  partial.ID = "s3";
  partial.PairID = "p-low";
  partial.SegAIndex = 3;
  partial.SegBIndex = 8;
  partial.Score = 0.7;
  partial.TextA = segments[2].TextA;
  partial.TextB = segments[2].TextB;
  partial.MatchKind = "confirmed";
  partial.SegANormID = "na";
  partial.SegBNormID = "nb";
  EXPECT_EQ(*one, partial);
  auto gone = repo_->GetSegment(kCtx, "nope");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), compare::kErrSegmentNotFound);
  auto noPair = repo_->GetPair(kCtx, "nope");
  ASSERT_FALSE(noPair);
  EXPECT_EQ(noPair.error().Text(), compare::kErrPairNotFound);

  ASSERT_TRUE(repo_->SavePairs(kCtx, {Pair("p-single", "j3", 0.1)}));
  ASSERT_TRUE(repo_->SaveSegments(kCtx, {Segment("s-single", "p-single", 0.2)}));
  EXPECT_EQ(repo_->ListSegmentsByPair(kCtx, "p-single")->size(), 1u);
}

TEST_F(CompareStoreTest, AFailingInsertStoresNothing) {
  // The second segment repeats the first one's id.
  auto s = repo_->SaveJobResults(kCtx, {Pair("p1", "j1", 0.5), Pair("p2", "j1", 0.4)},
                                 {Segment("s1", "p1", 0.5), Segment("s1", "p2", 0.4)});
  // Both pairs and the first segment had gone in before the repeated id failed. The zero counts
  // show that the rollback covers both tables.
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().Text(), HasSubstr("UNIQUE"));
  EXPECT_EQ(Count("compare_pairs"), 0);
  EXPECT_EQ(Count("similar_segments"), 0);

  std::stop_source stop;
  // The stop is requested before the call, so the save has to notice it without any help from
  // timing. The error must be recognizable as a cancellation and not look like a database failure.
  stop.request_stop();
  auto cancelled = repo_->SaveJobResults(stop.get_token(), {Pair("p1", "j1", 0.5)}, {Segment("s1", "p1", 0.5)});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(IsCancellation(cancelled.error()));
  EXPECT_EQ(Count("compare_pairs"), 0);
  // The connection is free again after the rolled-back transaction.
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {Pair("p1", "j1", 0.5)}, {Segment("s1", "p1", 0.5)}));
}

TEST_F(CompareStoreTest, StoredDefaultsForKindEvidenceAndVersion) {
  // One row for each rule applied on save. An empty kind becomes "confirmed", and a confirmed
  // segment whose evidence is zero or below takes its score as evidence. Other kinds keep a zero,
  // which has a meaning of its own there.
  struct Case {
    std::string kind;
    double evidence;
    std::string wantKind;
    bool evidenceIsScore;  // else the evidence as given
  };
  const std::vector<Case> cases{
      {"confirmed", 0, "confirmed", true},
      {"", -1, "confirmed", true},
      {"table_row", 0, "table_row", false},
      {"fingerprint", 0.1, "fingerprint", false},
      {"confirmed", 0.3, "confirmed", false},
  };
  std::vector<SegmentRecord> segs;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Scores fall with i, so the listing keeps the table's order.
    SegmentRecord s = Segment("s" + std::to_string(i), "p1", 0.8 - 0.01 * static_cast<double>(i), cases[i].kind);
    s.EvidenceScore = cases[i].evidence;
    segs.push_back(s);
  }
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {Pair("p1", "j1", 0.5)}, segs));
  auto back = repo_->ListSegmentsByPair(kCtx, "p1");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const SegmentRecord& r = (*back)[i];
    EXPECT_EQ(r.ID, segs[i].ID);
    EXPECT_EQ(r.MatchKind, cases[i].wantKind) << i;
    // Row 0 has score 0.8 and evidence 0, so it reads back 0.8. Row 2 is a table row with evidence
    // 0 and still reads 0, though its score is 0.78.
    EXPECT_DOUBLE_EQ(r.EvidenceScore, cases[i].evidenceIsScore ? segs[i].Score : cases[i].evidence) << i;
  }
  // Rows from before the later columns: an empty kind and version read as
  // "confirmed" and "".
  Exec("INSERT INTO compare_pairs (id, job_id, doc_a_id, doc_b_id, overall_score, simhash_distance, "
       "minhash_jaccard, ngram_score) VALUES ('old', 'j0', 'a', 'b', 0.5, 3, 0.2, 0.5)");
  Exec("INSERT INTO similar_segments (id, pair_id, seg_a_index, seg_b_index, score, text_a, text_b, match_kind) "
       "VALUES ('old-s', 'old', 1, 2, 0.5, 'a', 'b', '')");
  auto old = repo_->GetPair(kCtx, "old");
  ASSERT_TRUE(old);
  // Reading doesn't fill in the current version; only saving does. An old pair can therefore be
  // told apart from one computed by the present algorithm.
  EXPECT_EQ(old->SegmentsAlgoVersion, "");
  EXPECT_EQ(old->FormatScore, 0);
  EXPECT_EQ(old->ImageCompareJSON, "");
  EXPECT_EQ(repo_->GetSegment(kCtx, "old-s")->MatchKind, "confirmed");
  EXPECT_EQ(repo_->ListSegmentsByPair(kCtx, "old")->at(0).MatchKind, "confirmed");
  // The stored kind is still an empty string, so the count has to treat "" as "confirmed" in the
  // query itself, or old pairs would show no segments.
  EXPECT_EQ(repo_->CountSegmentsByPairIDs(kCtx, {"old"})->at("old"), 1);
}

TEST_F(CompareStoreTest, ReplacePairResults) {
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {Pair("p1", "j1", 0.5)},
                                    {Segment("s1", "p1", 0.5), Segment("s2", "p1", 0.4)}));
  auto nullPair = repo_->ReplacePairResults(kCtx, nullptr, {});
  ASSERT_FALSE(nullPair);
  EXPECT_EQ(nullPair.error().Text(), compare::kErrPairRequired);
  // The id isn't stored, so the call must fail before its segment s9 is kept; the count stays at
  // the two segments saved above.
  PairRecord ghost = Pair("ghost", "j1", 0.9);
  auto missing = repo_->ReplacePairResults(kCtx, &ghost, {Segment("s9", "ghost", 0.9)});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), compare::kErrPairNotFound);
  EXPECT_EQ(Count("similar_segments"), 2);

  // Carries another job and document id on purpose. The replacement takes the scores, the flag and
  // the version, but the stored identity of the pair must not move with it.
  PairRecord fresh = Pair("p1", "other-job", 0.8);
  fresh.DocAID = "changed";
  fresh.SegmentsAlgoVersion = "";
  fresh.Flag = "high";
  ASSERT_TRUE(repo_->ReplacePairResults(kCtx, &fresh, {Segment("s3", "p1", 0.8)}));
  auto back = repo_->GetPair(kCtx, "p1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->JobID, "j1");
  EXPECT_EQ(back->DocAID, "da");
  EXPECT_EQ(back->OverallScore, 0.8);
  EXPECT_EQ(back->Flag, "high");
  EXPECT_EQ(back->SegmentsAlgoVersion, compare::kSegmentsAlgoVersion);
  auto segs = repo_->ListSegmentsByPair(kCtx, "p1");
  // Both old segments are gone and only the new one is left, so the call replaces and doesn't add.
  ASSERT_EQ(segs->size(), 1u);
  EXPECT_EQ(segs->at(0).ID, "s3");

  // A failing insert keeps the old segments.
  auto dup = repo_->ReplacePairResults(kCtx, &fresh, {Segment("s4", "p1", 0.1), Segment("s4", "p1", 0.2)});
  ASSERT_FALSE(dup);
  EXPECT_EQ(repo_->ListSegmentsByPair(kCtx, "p1")->at(0).ID, "s3");
  // An empty list is a valid result and clears the pair. It must not be taken as "leave the
  // segments alone".
  ASSERT_TRUE(repo_->ReplacePairResults(kCtx, &fresh, {}));
  EXPECT_THAT(*repo_->ListSegmentsByPair(kCtx, "p1"), IsEmpty());
}

TEST_F(CompareStoreTest, CountsByKindAndImageCompare) {
  // p1 gets two confirmed segments, one through the empty kind, and a hint. p2 gets a hint, an
  // entity review and a table row. p3 gets none.
  ASSERT_TRUE(repo_->SaveJobResults(
      kCtx, {Pair("p1", "j1", 0.5), Pair("p2", "j1", 0.4), Pair("p3", "j1", 0.3)},
      {Segment("a", "p1", 0.5), Segment("b", "p1", 0.5, ""), Segment("c", "p1", 0.5, "fingerprint"),
       Segment("d", "p2", 0.5, "fingerprint"), Segment("e", "p2", 0.5, "entity_review"),
       Segment("f", "p2", 0.5, "table_row")}));
  EXPECT_THAT(*repo_->CountSegmentsByPairIDs(kCtx, {}), IsEmpty());
  const std::vector<std::string> ids{"p1", "p2", "p3", "nope"};
  // Table rows aren't counted as segments here, so p2 is missing. p3 and the unknown id are
  // missing too: a pair without matches has no entry, not a zero.
  EXPECT_EQ(*repo_->CountSegmentsByPairIDs(kCtx, ids), (compare::CountByPair{{"p1", 2}}));
  EXPECT_EQ(*repo_->CountFingerprintHintsByPairIDs(kCtx, ids), (compare::CountByPair{{"p1", 1}, {"p2", 1}}));
  EXPECT_EQ(*repo_->CountEntityReviewsByPairIDs(kCtx, ids), (compare::CountByPair{{"p2", 1}}));
  // This call is retired and fails even for pairs that exist, so that a caller still using it
  // finds out.
  auto retired = repo_->CountVisibleContentSegmentsByPairIDs(kCtx, ids);
  ASSERT_FALSE(retired);
  EXPECT_EQ(retired.error().Text(), compare::kErrVisibleCountRetired);

  ASSERT_TRUE(repo_->UpdatePairImageCompare(kCtx, "p1", "{\"images\":2}"));
  EXPECT_EQ(repo_->GetPair(kCtx, "p1")->ImageCompareJSON, "{\"images\":2}");
  // An unknown pair isn't an error here, unlike in ReplacePairResults. The row count checks that
  // the update didn't insert one.
  ASSERT_TRUE(repo_->UpdatePairImageCompare(kCtx, "nope", "{}"));
  EXPECT_EQ(Count("compare_pairs"), 3);
}


// Records built from engine matches carrying real anchor evidence, given their
// spans by the two normalized documents, capped and stored, read back intact.
TEST_F(CompareStoreTest, RecordsFromMatchesSurviveTheStore) {
  const std::string shared = "投标人应当具备独立法人资格，并提供有效的营业执照副本复印件";
  normalize::NormalizedDocument a, b;
  // Start and End are byte offsets in the document's text, so End is Start plus the byte size of
  // the text and not its number of characters.
  auto para = [](int index, std::string text, int start, std::string normId) {
    normalize::Paragraph p;
    p.Index = index;
    p.Text = std::move(text);
    p.Start = start;
    p.End = start + static_cast<int>(p.Text.size());
    p.NormalizedID = std::move(normId);
    return p;
  };
  // Both paragraphs with the shared sentence have other words around it, so the match covers a
  // part of each and the spans have to be worked out.
  a.Paragraphs = {para(0, "第一章 总则", 0, "a-0"), para(1, "一、" + shared + "。", 20, "a-1")};
  b.Paragraphs = {para(4, "资格要求：" + shared + "，并加盖公章。", 300, "b-4")};

  std::vector<SegmentRecord> records;
  for (int i = 0; i < 3; ++i) {
    similarity::SegmentMatch m;
    m.SegAIndex = 1;
    m.SegBIndex = 4;
    // Scores 0.9, 0.8 and 0.7 with the same texts. The last one is marked as excluded by the
    // tender, so it is the one to go when the cap is 2.
    m.Score = 0.9 - 0.1 * i;
    m.TextA = a.Paragraphs[1].Text;
    m.TextB = b.Paragraphs[0].Text;
    m.AnchorEvidence = similarity::ScorePairAnchorsForDiag(
        8, normalize::CleanPlainTextForCompareWithMap(m.TextA).text,
        normalize::CleanPlainTextForCompareWithMap(m.TextB).text, false, false);
    ASSERT_NE(m.AnchorEvidence, nullptr);
    SegmentRecord r = compare::segmentRecordFromMatch("pair-1", i == 2, "", m);
    // The match knows only segment indexes and texts. The normalized ids and the offsets within
    // the documents come from the two documents, which is why this step has to run before the
    // record is saved.
    compare::enrichSegmentRecordSpans(&r, &a, &b);
    records.push_back(std::move(r));
  }
  // Scores far below the others, so it would be cut first if hints used up room in the cap.
  similarity::SegmentMatch hint;
  hint.SegAIndex = 0;
  hint.SegBIndex = 4;
  hint.Score = 0.1;
  hint.WinnowScore = 0.42;
  hint.TextA = a.Paragraphs[0].Text;
  hint.TextB = b.Paragraphs[0].Text;
  records.push_back(compare::segmentRecordFromMatch("pair-1", false, "fingerprint", hint));

  // Cap 2: the two copied records, best first (the tender-excluded one has no
  // room left), and the hint.
  const std::vector<SegmentRecord> kept = compare::capSegmentsByPair(records, 2);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].ID, records[0].ID);
  EXPECT_EQ(kept[1].ID, records[1].ID);
  EXPECT_FALSE(kept[1].ExcludedByTender);
  EXPECT_EQ(kept[2].MatchKind, "fingerprint");

  const SegmentRecord& best = kept[0];
  EXPECT_EQ(best.SegANormID, "a-1");
  EXPECT_EQ(best.SegBNormID, "b-4");
  EXPECT_NE(best.EvidenceTier, "");
  EXPECT_TRUE(similarity::ParseDiffStructJSON(best.DiffStructJSON).valid);
  EXPECT_TRUE(similarity::ParseSentenceBlocksJSON(best.SentenceBlocksJSON).valid);
  ASSERT_LT(best.CleanStartB, best.CleanEndB);
  // Clean offsets count from the start of the document and this paragraph starts at 300, so
  // subtracting 300 gives the position in its text. The shared sentence follows a prefix of 5
  // characters of 3 bytes, at 315 in the document and 15 in the paragraph.
  const std::string spanB =
      b.Paragraphs[0].Text.substr(static_cast<size_t>(best.CleanStartB - 300),
                                  static_cast<size_t>(best.CleanEndB - best.CleanStartB));
  EXPECT_NE(spanB.find("独立法人资格"), std::string::npos);

  Job job = MakeJob("job-1", "p1", "completed", 1);
  Create(job);
  PairRecord pair = Pair("pair-1", "job-1", 0.8);
  pair.SegmentsAlgoVersion = "";
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {pair}, kept));
  auto back = repo_->ListSegmentsByPair(kCtx, "pair-1");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  for (const auto& r : *back) {
    // The listing is sorted by score and needn't keep the order of the save, so records are paired
    // up by ID. The sizes were compared above, so no record can be lost unseen.
    auto it = std::find_if(kept.begin(), kept.end(), [&](const SegmentRecord& k) { return k.ID == r.ID; });
    ASSERT_NE(it, kept.end());
    EXPECT_EQ(r, *it);
  }
  EXPECT_EQ(repo_->GetPair(kCtx, "pair-1")->SegmentsAlgoVersion, compare::kSegmentsAlgoVersion);
}


// The road bid against its edited PDF copy, through the real parsers, the
// normalizer, fingerprints and the per-pair matcher: the records a job stores.
class FixtureBidRecordsTest : public CompareStoreTest {
 protected:
  // Runs once for the suite, because parsing and matching whole files is slow, and leaves its
  // results in the static members. A failed ASSERT returns before match_ is set, which the test
  // checks first.
  static void SetUpTestSuite() {
    auto service = normalize::NewService();
    ASSERT_TRUE(service.has_value());
    const compare::Config config = compare::DefaultConfig();
    parse::docx::Parser docx;
    parse::pdf::Parser pdf;
    auto fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
    for (const std::string name : {"bid_road_original.docx", "bid_road_edited.pdf"}) {
      // The two parsers have different types, so the conditional needs one side cast to the base
      // class before the other can convert to it.
      parse::Parser& parser = name.ends_with(".pdf") ? static_cast<parse::Parser&>(pdf) : docx;
      auto parsed = parser.Parse({}, std::string(TEST_DOCUMENTS_DIR) + "/" + name);
      ASSERT_TRUE(parsed.has_value()) << name;
      auto doc = normalize::Normalize(**service, {}, name, parsed->get(), config.NormalizeOptions);
      ASSERT_TRUE(doc.has_value()) << name;
      auto fp = fpService->Compute({}, doc->get());
      ASSERT_TRUE(fp.has_value()) << name;
      // The file name is the document id here. matchOnePair gets the same two names to find the
      // documents and fingerprints, so the keys must agree with them.
      docs_[name] = *doc;
      fps_[name] = *fp;
    }
    match_ = similarity::matchOnePair({}, {}, "bid_road_original.docx", "bid_road_edited.pdf", docs_, &fps_, 0,
                                      config.MatchOptions());
  }
  static void TearDownTestSuite() {
    // Frees the documents when the suite ends; as statics they would otherwise live until the
    // process exits.
    docs_.clear();
    fps_.clear();
    match_.reset();
  }
  static similarity::DocumentMap docs_;
  static fingerprint::FingerprintMap fps_;
  static std::optional<similarity::PairMatch> match_;
};
similarity::DocumentMap FixtureBidRecordsTest::docs_;
fingerprint::FingerprintMap FixtureBidRecordsTest::fps_;
std::optional<similarity::PairMatch> FixtureBidRecordsTest::match_;

TEST_F(FixtureBidRecordsTest, RecordsHaveSpansInsideTheirTextsAndSurviveCapAndStore) {
  ASSERT_TRUE(match_.has_value());
  const similarity::PairResult& r = match_->Result;
  // The documents are looked up by the ids in the result, so the spans are checked against the
  // right text whichever file the matcher puts on side A.
  const normalize::NormalizedDocument* a = docs_.at(r.Score.DocAID).get();
  const normalize::NormalizedDocument* b = docs_.at(r.Score.DocBID).get();
  // The records come out as the segments followed by the hints, each in the order given. The index
  // arithmetic in the rest of this test depends on that.
  const std::vector<SegmentRecord> records =
      compare::pairSegmentRecords("pair-road", r.Segments, {}, r.FingerprintHints, a, b);
  ASSERT_EQ(records.size(), r.Segments.size() + r.FingerprintHints.size());
  // Without these minimums a matcher that found next to nothing would pass the loops below, as
  // they would have little or nothing to check.
  ASSERT_GE(r.Segments.size(), 15u);
  ASSERT_FALSE(r.FingerprintHints.empty());

  int bothSpans = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const SegmentRecord& rec = records[i];
    SCOPED_TRACE(rec.TextA);
    const std::string kind = i >= r.Segments.size()             ? "fingerprint"
                             : r.Segments[i].IsTableRowMatch ? "table_row"
                                                             : "confirmed";
    EXPECT_EQ(rec.MatchKind, kind);
    // Local spans count characters, so they are bounded by the rune count. The clean spans further
    // down count bytes and are bounded by the size of the document's full text.
    const int runesA = static_cast<int>(utf8::RuneCount(rec.TextA));
    const int runesB = static_cast<int>(utf8::RuneCount(rec.TextB));
    EXPECT_LE(0, rec.LocalStartA);
    EXPECT_LE(rec.LocalStartA, rec.LocalEndA);
    EXPECT_LE(rec.LocalEndA, runesA);
    EXPECT_LE(0, rec.LocalStartB);
    EXPECT_LE(rec.LocalStartB, rec.LocalEndB);
    EXPECT_LE(rec.LocalEndB, runesB);
    EXPECT_LE(rec.CleanEndA, static_cast<int>(a->FullText.size()));
    EXPECT_LE(rec.CleanEndB, static_cast<int>(b->FullText.size()));
    EXPECT_FALSE(rec.SegANormID.empty());
    EXPECT_FALSE(rec.SegBNormID.empty());
    // A record may have an empty local span on either side. There is then nothing to compare, so
    // it is left out and not counted.
    if (rec.LocalStartA < rec.LocalEndA && rec.LocalStartB < rec.LocalEndB) {
      ++bothSpans;
      // A table row matches as a whole row, cells that differ included (the
      // edited copy changed the schedule cells); only text passages are marked
      // word for word.
      if (kind == "table_row") continue;
      // The two marked passages are the same words.
      const auto marked = [](const std::string& text, int from, int to) {
        // Positions count characters, so the text is turned into runes before it is cut; cutting
        // the UTF-8 bytes would split Chinese characters. Both cuts are then cleaned the way the
        // comparison cleans them, since the raw characters of the two files may differ.
        const std::u32string runes = utf8::ToRunes(text);
        return normalize::CleanPlainTextForCompareWithMap(
                   utf8::FromRunes(std::u32string_view(runes).substr(from, to - from)))
            .text;
      };
      EXPECT_EQ(marked(rec.TextA, rec.LocalStartA, rec.LocalEndA), marked(rec.TextB, rec.LocalStartB, rec.LocalEndB));
    }
  }
  // The comparison above is skipped for records without both spans, so this makes sure that enough
  // of them were looked at.
  EXPECT_GE(bothSpans, 15);

  // The default cap keeps everything in order; a cap of 5 keeps the 5 best
  // confirmed records and every hint.
  EXPECT_EQ(compare::capSegmentsByPair(records, compare::kDefaultSegmentCap), records);
  const std::vector<SegmentRecord> kept = compare::capSegmentsByPair(records, 5);
  ASSERT_EQ(kept.size(), 5 + r.FingerprintHints.size());
  // Starts above any score, so the first of the five sets it. It ends as the lowest score among
  // the kept confirmed records.
  double weakestKept = 1e9;
  for (size_t i = 0; i < 5; ++i) weakestKept = std::min(weakestKept, kept[i].Score);
  for (size_t i = 0; i < r.Segments.size(); ++i) {
    const bool isKept = std::any_of(kept.begin(), kept.begin() + 5,
                                    [&](const SegmentRecord& k) { return k.ID == records[i].ID; });
    if (!isKept) {
      // Equal scores are allowed: with a tie at the cut, either record may be the one dropped.
      EXPECT_LE(records[i].Score, weakestKept);
    }
  }
  // The hints follow the five kept records in their old order: kept[5] is the first hint, at index
  // r.Segments.size() in records.
  for (size_t i = 5; i < kept.size(); ++i) EXPECT_EQ(kept[i], records[r.Segments.size() + i - 5]);

  Create(MakeJob("job-road", "p1", "completed", 1));
  PairRecord pair = Pair("pair-road", "job-road", r.Score.OverallScore);
  pair.DocAID = r.Score.DocAID;
  pair.DocBID = r.Score.DocBID;
  // Stores the uncapped records, so the round trip covers the table rows, the hints and the
  // records with empty spans as well.
  ASSERT_TRUE(repo_->SaveJobResults(kCtx, {pair}, records));
  auto back = repo_->ListSegmentsByPair(kCtx, "pair-road");
  ASSERT_TRUE(back) << back.error().Text();
  ASSERT_EQ(back->size(), records.size());
  for (const SegmentRecord& got : *back) {
    auto it = std::find_if(records.begin(), records.end(), [&](const SegmentRecord& k) { return k.ID == got.ID; });
    ASSERT_NE(it, records.end());
    // Compares whole records, with no tolerance for the scores, so each value has to come back
    // exactly as it was saved.
    EXPECT_EQ(got, *it);
  }
  // The pair carries "v-test" as its version, so the save has nothing to fill in and the pair must
  // come back equal in all fields.
  EXPECT_EQ(*repo_->GetPair(kCtx, "pair-road"), pair);
}

}  // namespace
}  // namespace tendra::storage
