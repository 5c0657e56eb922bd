/*
 * Reads and writes comparison jobs, their document pairs and the pairs' similar segments in
 * SQLite. A typical method checks the cancel token, leases a connection, prepares and binds a
 * statement, and turns rows into records by column position. A job's results go in through one
 * transaction, and a rerun replaces one pair's results in the same way. The column lists tie
 * inserts, selects and Scan functions together by position, so a change to one must be carried
 * through the others. Bind positions count from 1, column reads from 0.
 */
#include "backend/infra/storage/compare_repo.h"

#include <optional>
#include <string>

#include "backend/base/text.h"
#include "backend/base/timefmt.h"

namespace tendra::storage {

namespace {

using compare::Job;
using compare::PairRecord;
using compare::SegmentRecord;

// CreateJob binds in this order and ScanJob reads by index: status is third, so it is bound at 3
// and read with Text(2). A new column also needs another placeholder in CreateJob.
constexpr const char* kJobColumns =
    "id, project_id, status, config_json, progress_json, error_msg, started_at, ended_at, created_at";

// Fifteen columns, matching the placeholders in InsertComparePairs and the indexes 0 to 14 in
// ScanPair. The record's EvidenceScore is kept in ngram_score, index 7.
constexpr const char* kPairColumns =
    "id, job_id, doc_a_id, doc_b_id, overall_score, simhash_distance, minhash_jaccard, ngram_score, metadata_risk, "
    "format_score, flag, metadata_flags_json, excluded_segment_count, image_compare_json, segments_algo_version";

// The stored segment columns in insert order; diff_path comes last and is
// written as '' only.
constexpr const char* kSegmentColumns =
    "id, pair_id, seg_a_index, seg_b_index, seg_a_norm_id, seg_b_norm_id, score, ngram_score, text_a, text_b, "
    "excluded_by_tender, match_kind, clean_start_a, clean_end_a, clean_start_b, clean_end_b, local_start_a, "
    "local_end_a, local_start_b, local_end_b, evidence_tier, tier_reason, max_anchor, coverage, evidence_scale, "
    "diff_struct_json, sentence_blocks_json";

Status CheckCtx(const CancelToken& ctx) { return CheckCancelled(ctx); }

Error JobNotFound() { return Error(std::string(compare::kErrJobNotFound)); }

// An unset time is written as NULL, which ScanJob reads back as an empty optional. Binding 0
// instead would read back as the start of 1970.
void BindOptionalTime(Stmt& st, int i, const std::optional<timefmt::TimePoint>& t) {
  if (t) st.Bind(i, timefmt::UnixMillis(*t));
  else st.BindNull(i);
}

// Needs a statement standing on a row selected with kJobColumns. A config that does not decode
// fails the row, while progress is taken as DecodeProgress returns it, with no error path.
Result<Job> ScanJob(const Stmt& st) {
  Job j;
  j.ID = st.Text(0);
  j.ProjectID = st.Text(1);
  j.Status = st.Text(2);
  auto config = compare::DecodeConfig(st.Text(3));
  if (!config) return Fail(config.error());
  j.Config = std::move(*config);
  j.Progress = compare::DecodeProgress(st.Text(4));
  j.ErrorMsg = st.Text(5);
  if (!st.IsNull(6)) j.StartedAt = timefmt::FromUnixMillis(st.Int64(6));
  if (!st.IsNull(7)) j.EndedAt = timefmt::FromUnixMillis(st.Int64(7));
  j.CreatedAt = timefmt::FromUnixMillis(st.Int64(8));
  return j;
}

// Needs a row selected with kPairColumns. Nothing in it fails; the Result return type gives it the
// same shape as ScanJob, so FirstRow and CollectRows can take either.
Result<PairRecord> ScanPair(const Stmt& st) {
  PairRecord p;
  p.ID = st.Text(0);
  p.JobID = st.Text(1);
  p.DocAID = st.Text(2);
  p.DocBID = st.Text(3);
  p.OverallScore = st.Double(4);
  p.SimHashDistance = st.Int(5);
  p.MinHashJaccard = st.Double(6);
  p.EvidenceScore = st.Double(7);
  p.MetadataRisk = st.Double(8);
  p.FormatScore = st.Double(9);
  p.Flag = st.Text(10);
  p.MetadataFlagsJSON = st.Text(11);
  p.ExcludedSegmentCount = st.Int(12);
  p.ImageCompareJSON = st.Text(13);
  p.SegmentsAlgoVersion = st.Text(14);
  return p;
}

// An empty kind counts as confirmed, on writing and on reading. countByKind applies the same rule
// in SQL, so the two must change together. The result may point into the argument and must not
// outlive that string.
std::string_view KindOrConfirmed(std::string_view kind) {
  return kind.empty() ? compare::kKindConfirmed : kind;
}

// Needs a row selected with kSegmentColumns, 27 columns at indexes 0 to 26. GetSegment selects its
// columns in another order and cannot use this function.
Result<SegmentRecord> ScanSegment(const Stmt& st) {
  SegmentRecord s;
  s.ID = st.Text(0);
  s.PairID = st.Text(1);
  s.SegAIndex = st.Int(2);
  s.SegBIndex = st.Int(3);
  s.SegANormID = st.Text(4);
  s.SegBNormID = st.Text(5);
  s.Score = st.Double(6);
  s.EvidenceScore = st.Double(7);
  s.TextA = st.Text(8);
  s.TextB = st.Text(9);
  s.ExcludedByTender = st.Int64(10) != 0;
  s.MatchKind = KindOrConfirmed(st.Text(11));
  s.CleanStartA = st.Int(12);
  s.CleanEndA = st.Int(13);
  s.CleanStartB = st.Int(14);
  s.CleanEndB = st.Int(15);
  s.LocalStartA = st.Int(16);
  s.LocalEndA = st.Int(17);
  s.LocalStartB = st.Int(18);
  s.LocalEndB = st.Int(19);
  s.EvidenceTier = st.Text(20);
  s.TierReason = st.Text(21);
  s.MaxAnchor = st.Int(22);
  s.Coverage = st.Double(23);
  s.EvidenceScale = st.Text(24);
  s.DiffStructJSON = st.Text(25);
  s.SentenceBlocksJSON = st.Text(26);
  return s;
}

// A record without a version is stored under compare::kSegmentsAlgoVersion. The view points at v
// or at the constant, so v must stay alive until the statement has run.
std::string_view AlgoVersionOrDefault(const std::string& v) {
  return v.empty() ? compare::kSegmentsAlgoVersion : std::string_view(v);
}

// One prepared insert per table, run once per row on the caller's transaction.
// The texts are bound where they lie in the records: a job's segments carry
// most of the bytes the save writes, and copying each one before SQLite copies
// it into its page again was a good share of the save.
Status InsertComparePairs(Conn& c, const CancelToken& ctx, const std::vector<PairRecord>& pairs) {
  // SaveSegments passes no pairs, and this return spares it a statement that would not run.
  if (pairs.empty()) return Ok();
  auto st = c.Prepare(std::string("INSERT INTO compare_pairs (") + kPairColumns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return Fail(st.error());
  for (const auto& p : pairs) {
    // Checked before each row, so a cancel during a long insert stops it at the next row. The
    // error then reaches the caller before its Commit.
    if (auto s = CheckCtx(ctx); !s) return s;
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before BindAll on every turn after the first.
    st->Reset();
    st->BindAll(TextRef{p.ID}, TextRef{p.JobID}, TextRef{p.DocAID}, TextRef{p.DocBID}, p.OverallScore,
                p.SimHashDistance, p.MinHashJaccard, p.EvidenceScore, p.MetadataRisk, p.FormatScore, TextRef{p.Flag},
                TextRef{p.MetadataFlagsJSON}, p.ExcludedSegmentCount, TextRef{p.ImageCompareJSON},
                TextRef{AlgoVersionOrDefault(p.SegmentsAlgoVersion)});
    if (auto s = st->Run(); !s) return s;
  }
  return Ok();
}

Status InsertSimilarSegments(Conn& c, const CancelToken& ctx, const std::vector<SegmentRecord>& segments) {
  if (segments.empty()) return Ok();
  // diff_path is the literal '' in the SQL, so 27 placeholders serve 28 columns and BindAll passes
  // 27 values.
  auto st = c.Prepare(std::string("INSERT INTO similar_segments (") + kSegmentColumns +
                      ", diff_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?, ?, '')");
  if (!st) return Fail(st.error());
  for (const auto& s : segments) {
    if (auto ok = CheckCtx(ctx); !ok) return ok;
    const std::string_view kind = KindOrConfirmed(s.MatchKind);
    // A confirmed segment without an evidence score takes its plain score: Score 0.8,
    // EvidenceScore 0 and an empty kind store 0.8. A segment of another kind keeps its 0.
    const double evidence = (s.EvidenceScore <= 0 && kind == compare::kKindConfirmed) ? s.Score : s.EvidenceScore;
    st->Reset();
    st->BindAll(TextRef{s.ID}, TextRef{s.PairID}, s.SegAIndex, s.SegBIndex, TextRef{s.SegANormID},
                TextRef{s.SegBNormID}, s.Score, evidence, TextRef{s.TextA}, TextRef{s.TextB}, s.ExcludedByTender,
                TextRef{kind}, s.CleanStartA, s.CleanEndA, s.CleanStartB, s.CleanEndB, s.LocalStartA, s.LocalEndA,
                s.LocalStartB, s.LocalEndB, TextRef{s.EvidenceTier}, TextRef{s.TierReason}, s.MaxAnchor, s.Coverage,
                TextRef{s.EvidenceScale}, TextRef{s.DiffStructJSON}, TextRef{s.SentenceBlocksJSON});
    if (auto ok = st->Run(); !ok) return ok;
  }
  return Ok();
}

}  // namespace

// ---- jobs ---------------------------------------------------------------------------------

Status SQLiteCompareRepo::CreateJob(CancelToken ctx, const Job& job) {
  if (auto s = CheckCtx(ctx); !s) return s;
  // Both JSON texts are encoded before the connection is leased, so the lease covers the SQL
  // alone.
  const std::string config = compare::EncodeConfig(job.Config);
  const std::string progress = compare::EncodeProgress(job.Progress);
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("INSERT INTO compare_jobs (") + kJobColumns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return Fail(st.error());
  // BindAll fills positions 1 to 6. The two times may be NULL and are bound singly at 7 and 8,
  // which leaves 9 for created_at.
  st->BindAll(job.ID, job.ProjectID, job.Status, config, progress, job.ErrorMsg);
  BindOptionalTime(*st, 7, job.StartedAt);
  BindOptionalTime(*st, 8, job.EndedAt);
  st->Bind(9, timefmt::UnixMillis(job.CreatedAt));
  return st->Run();
}

// Writes the fields that change while a job runs; project_id and created_at keep what CreateJob
// stored. A job that does not exist is an error and is not inserted.
Status SQLiteCompareRepo::UpdateJob(CancelToken ctx, const Job& job) {
  if (auto s = CheckCtx(ctx); !s) return s;
  const std::string config = compare::EncodeConfig(job.Config);
  const std::string progress = compare::EncodeProgress(job.Progress);
  auto c = db_->Acquire();
  auto st = c.Prepare(
      "UPDATE compare_jobs SET status = ?, config_json = ?, progress_json = ?, error_msg = ?, started_at = ?, "
      "ended_at = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(job.Status, config, progress, job.ErrorMsg);
  BindOptionalTime(*st, 5, job.StartedAt);
  BindOptionalTime(*st, 6, job.EndedAt);
  st->Bind(7, job.ID);
  if (auto s = st->Run(); !s) return s;
  // SQLite counts a matched row as changed even when the new values equal the old, so zero means
  // that no job has this id. The count must be read before another write runs on the connection.
  if (c.Changes() == 0) return Fail(JobNotFound());
  return Ok();
}

Result<Job> SQLiteCompareRepo::GetJob(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kJobColumns + " FROM compare_jobs WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  auto row = FirstRow<Job>(*st, ScanJob);
  if (!row) return Fail(row.error());
  // An unknown id is an error with kErrNoRows, not the kErrJobNotFound that UpdateJob returns,
  // which matters to a caller that compares error texts.
  if (!*row) return Fail(std::string(compare::kErrNoRows));
  return std::move(**row);
}

// Finds the project's latest job in the given status. Having none is a success with nullopt,
// unlike GetJob. The rowid settles ties between jobs created in the same millisecond, the higher
// one winning.
Result<std::optional<Job>> SQLiteCompareRepo::newestJobWithStatus(CancelToken ctx, const std::string& projectId,
                                                                   std::string_view status) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kJobColumns +
                      " FROM compare_jobs WHERE project_id = ? AND status = ? "
                      "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  if (!st) return Fail(st.error());
  st->BindAll(projectId, status);
  return FirstRow<Job>(*st, ScanJob);
}

// Covers all projects and lists the oldest job first, the reverse of newestJobWithStatus, so the
// jobs come out in the order they were created.
Result<std::vector<Job>> SQLiteCompareRepo::jobsWithStatus(CancelToken ctx, std::string_view status) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kJobColumns +
                      " FROM compare_jobs WHERE status = ? ORDER BY created_at ASC, rowid ASC");
  if (!st) return Fail(st.error());
  st->BindAll(status);
  return CollectRows<Job>(*st, ScanJob);
}

Result<std::optional<Job>> SQLiteCompareRepo::GetRunningJobByProject(CancelToken ctx, const std::string& projectId) {
  return newestJobWithStatus(ctx, projectId, compare::kJobRunning);
}

Result<std::optional<Job>> SQLiteCompareRepo::GetQueuedJobByProject(CancelToken ctx, const std::string& projectId) {
  return newestJobWithStatus(ctx, projectId, compare::kJobQueued);
}

Result<std::vector<Job>> SQLiteCompareRepo::ListRunningJobs(CancelToken ctx) {
  return jobsWithStatus(ctx, compare::kJobRunning);
}

Result<std::vector<Job>> SQLiteCompareRepo::ListQueuedJobs(CancelToken ctx) {
  return jobsWithStatus(ctx, compare::kJobQueued);
}

// Walks the project's completed jobs from the latest end backwards and returns the first whose
// RerunPairID is blank. With reruns ended at 300 and 200 and a full analysis ended at 100, two
// rows are skipped and the job from 100 is returned.
Result<Job> SQLiteCompareRepo::GetLatestCompletedJob(CancelToken ctx, const std::string& projectId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // No row limit: pair reruns are completed jobs of their own, and however many
  // of them ended last, the full analysis before them is still the result.
  auto st = c.Prepare(std::string("SELECT ") + kJobColumns +
                      " FROM compare_jobs WHERE project_id = ? AND status = ? "
                      "ORDER BY ended_at DESC, created_at DESC, rowid DESC");
  if (!st) return Fail(st.error());
  st->BindAll(projectId, compare::kJobCompleted);
  for (;;) {
    auto row = st->Step();
    if (!row) return Fail(row.error());
    // Reached when the project has no completed job, and also when its completed jobs are all pair
    // reruns.
    if (!*row) return Fail(std::string(compare::kErrNoResult));
    auto job = ScanJob(*st);
    // An undecodable config ends the search, because stepping past it could present an older
    // analysis as the latest.
    if (!job) return Fail(job.error());
    if (text::TrimSpace(job->Config.RerunPairID).empty()) return std::move(*job);
  }
}

Result<std::vector<Job>> SQLiteCompareRepo::ListJobsByProject(CancelToken ctx, const std::string& projectId,
                                                              int limit) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  // SQLite returns no rows for LIMIT 0 and all rows for a negative limit, so both fall back to the
  // default here.
  if (limit <= 0) limit = compare::kDefaultJobListLimit;
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kJobColumns +
                      " FROM compare_jobs WHERE project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?");
  if (!st) return Fail(st.error());
  st->BindAll(projectId, limit);
  return CollectRows<Job>(*st, ScanJob);
}

// An unknown job and an empty column both come back as an empty string, so the caller sees a cache
// miss in either case.
Result<std::string> SQLiteCompareRepo::loadCacheColumn(CancelToken ctx, const char* column,
                                                      const std::string& jobId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // column is one of the two constant names below, never outside input.
  auto st = c.Prepare(std::string("SELECT ") + column + " FROM compare_jobs WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(jobId);
  auto row = FirstRow<std::string>(*st, [](const Stmt& s) -> Result<std::string> { return s.Text(0); });
  if (!row) return Fail(row.error());
  return row->value_or(std::string());
}

// Stricter than the load: a job that does not exist is an error, so the caller learns that its
// text was not kept. The column name is joined into the SQL because SQL parameters can stand for
// values but not for names.
Status SQLiteCompareRepo::saveCacheColumn(CancelToken ctx, const char* column, const std::string& jobId,
                                          const std::string& text) {
  if (auto s = CheckCtx(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("UPDATE compare_jobs SET ") + column + " = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(text, jobId);
  if (auto s = st->Run(); !s) return s;
  if (c.Changes() == 0) return Fail(JobNotFound());
  return Ok();
}

Result<std::string> SQLiteCompareRepo::LoadL2ResultCache(CancelToken ctx, const std::string& jobId) {
  return loadCacheColumn(ctx, "l2_result_json", jobId);
}

Status SQLiteCompareRepo::SaveL2ResultCache(CancelToken ctx, const std::string& jobId, const std::string& text) {
  return saveCacheColumn(ctx, "l2_result_json", jobId, text);
}

Result<std::string> SQLiteCompareRepo::LoadCardSummaryCache(CancelToken ctx, const std::string& jobId) {
  return loadCacheColumn(ctx, "card_summary_json", jobId);
}

Status SQLiteCompareRepo::SaveCardSummaryCache(CancelToken ctx, const std::string& jobId, const std::string& text) {
  return saveCacheColumn(ctx, "card_summary_json", jobId, text);
}

// ---- pairs and segments ---------------------------------------------------------------------

Status SQLiteCompareRepo::SaveJobResults(CancelToken ctx, const std::vector<PairRecord>& pairs,
                                         const std::vector<SegmentRecord>& segments) {
  // Saving nothing succeeds before the token is looked at, even when it is cancelled.
  if (pairs.empty() && segments.empty()) return Ok();
  if (auto s = CheckCtx(ctx); !s) return s;
  auto c = db_->Acquire();
  // Declared after the connection, so it is destroyed first, while the lease is still held.
  Tx tx(c);
  if (auto s = tx.Begin(); !s) return s;
  // Pairs go in first, so the row a segment names in pair_id is already there when the segment is
  // written.
  if (auto s = InsertComparePairs(c, ctx, pairs); !s) return s;
  if (auto s = InsertSimilarSegments(c, ctx, segments); !s) return s;
  // A job cancelled while its rows were written keeps none of them.
  if (auto s = CheckCtx(ctx); !s) return s;
  return tx.Commit();
}

// Runs in a transaction of its own. Pairs and segments that must appear together belong in one
// SaveJobResults call, not in this followed by SaveSegments.
Status SQLiteCompareRepo::SavePairs(CancelToken ctx, const std::vector<PairRecord>& pairs) {
  return SaveJobResults(ctx, pairs, {});
}

Status SQLiteCompareRepo::SaveSegments(CancelToken ctx, const std::vector<SegmentRecord>& segments) {
  return SaveJobResults(ctx, {}, segments);
}

Result<int64_t> SQLiteCompareRepo::CountPairsByJob(CancelToken ctx, const std::string& jobId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare("SELECT COUNT(*) FROM compare_pairs WHERE job_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(jobId);
  // COUNT(*) without GROUP BY gives one row even when nothing matches, so an unknown job counts as
  // 0.
  auto row = FirstRow<int64_t>(*st, [](const Stmt& s) -> Result<int64_t> { return s.Int64(0); });
  if (!row) return Fail(row.error());
  return row->value_or(0);
}

Result<std::vector<PairRecord>> SQLiteCompareRepo::ListPairsByJob(CancelToken ctx, const std::string& jobId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // Equal scores fall back to rowid, so repeated reads list tied pairs in the same order.
  auto st = c.Prepare(std::string("SELECT ") + kPairColumns +
                      " FROM compare_pairs WHERE job_id = ? ORDER BY overall_score DESC, rowid ASC");
  if (!st) return Fail(st.error());
  st->BindAll(jobId);
  return CollectRows<PairRecord>(*st, ScanPair);
}

Result<std::vector<SegmentRecord>> SQLiteCompareRepo::ListSegmentsByPair(CancelToken ctx,
                                                                        const std::string& pairId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  // Takes the read lease, unlike the other queries of this class, which use Acquire.
  auto c = db_->AcquireRead();
  auto st = c.Prepare(std::string("SELECT ") + kSegmentColumns +
                      " FROM similar_segments WHERE pair_id = ? ORDER BY score DESC, rowid ASC");
  if (!st) return Fail(st.error());
  st->BindAll(pairId);
  return CollectRows<SegmentRecord>(*st, ScanSegment);
}

Result<PairRecord> SQLiteCompareRepo::GetPair(CancelToken ctx, const std::string& pairId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kPairColumns + " FROM compare_pairs WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(pairId);
  auto row = FirstRow<PairRecord>(*st, ScanPair);
  if (!row) return Fail(row.error());
  if (!*row) return Fail(std::string(compare::kErrPairNotFound));
  return std::move(**row);
}

Result<SegmentRecord> SQLiteCompareRepo::GetSegment(CancelToken ctx, const std::string& segmentId) {
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // A shorter select with its own order: score is index 4 here and 6 in ScanSegment. Fields that
  // are not selected, such as coverage and the clean and local offsets, keep the record's
  // defaults.
  auto st = c.Prepare(
      "SELECT id, pair_id, seg_a_index, seg_b_index, score, text_a, text_b, match_kind, seg_a_norm_id, "
      "seg_b_norm_id FROM similar_segments WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(segmentId);
  auto row = FirstRow<SegmentRecord>(*st, [](const Stmt& s) -> Result<SegmentRecord> {
    SegmentRecord r;
    r.ID = s.Text(0);
    r.PairID = s.Text(1);
    r.SegAIndex = s.Int(2);
    r.SegBIndex = s.Int(3);
    r.Score = s.Double(4);
    r.TextA = s.Text(5);
    r.TextB = s.Text(6);
    r.MatchKind = KindOrConfirmed(s.Text(7));
    r.SegANormID = s.Text(8);
    r.SegBNormID = s.Text(9);
    return r;
  });
  if (!row) return Fail(row.error());
  if (!*row) return Fail(std::string(compare::kErrSegmentNotFound));
  return std::move(**row);
}

// Puts a rerun's outcome in place of a pair's old one: update the row, delete its segments, insert
// the new ones, then commit. An empty list is valid and leaves the pair without segments. Each
// segment's PairID must already equal pair->ID, since the insert writes that field unchanged.
Status SQLiteCompareRepo::ReplacePairResults(CancelToken ctx, const PairRecord* pair,
                                             const std::vector<SegmentRecord>& segments) {
  if (pair == nullptr || pair->ID.empty()) return Fail(std::string(compare::kErrPairRequired));
  if (auto s = CheckCtx(ctx); !s) return s;
  auto c = db_->Acquire();
  Tx tx(c);
  if (auto s = tx.Begin(); !s) return s;
  {
    // The pair's id, job and two document ids are not in the SET list, so a rerun cannot move the
    // pair to another job or other documents.
    auto st = c.Prepare(
        "UPDATE compare_pairs SET overall_score = ?, simhash_distance = ?, minhash_jaccard = ?, ngram_score = ?, "
        "metadata_risk = ?, format_score = ?, flag = ?, metadata_flags_json = ?, excluded_segment_count = ?, "
        "image_compare_json = ?, segments_algo_version = ? WHERE id = ?");
    if (!st) return Fail(st.error());
    st->BindAll(pair->OverallScore, pair->SimHashDistance, pair->MinHashJaccard, pair->EvidenceScore,
                pair->MetadataRisk, pair->FormatScore, pair->Flag, pair->MetadataFlagsJSON,
                pair->ExcludedSegmentCount, pair->ImageCompareJSON, AlgoVersionOrDefault(pair->SegmentsAlgoVersion),
                pair->ID);
    if (auto s = st->Run(); !s) return s;
    // Must come before the DELETE, whose own change count would replace this one. An unknown pair
    // stops here, before any segment is touched.
    if (c.Changes() == 0) return Fail(std::string(compare::kErrPairNotFound));
  }
  {
    // Has to run before the insert: it matches by pair_id and would otherwise remove the new
    // segments too.
    auto del = c.Prepare("DELETE FROM similar_segments WHERE pair_id = ?");
    if (!del) return Fail(del.error());
    del->BindAll(pair->ID);
    if (auto s = del->Run(); !s) return s;
  }
  if (auto s = InsertSimilarSegments(c, ctx, segments); !s) return s;
  // A job cancelled while its rows were written keeps none of them.
  if (auto s = CheckCtx(ctx); !s) return s;
  return tx.Commit();
}

// Replaces one JSON text and leaves the scores and segments alone. The change count is not
// examined, so an id without a row also returns success.
Status SQLiteCompareRepo::UpdatePairImageCompare(CancelToken ctx, const std::string& pairId,
                                                 const std::string& json) {
  if (auto s = CheckCtx(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare("UPDATE compare_pairs SET image_compare_json = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(json, pairId);
  return st->Run();
}

// Counts the segments of one kind for many pairs in a single query. A pair that has none gets no
// entry in the map, so callers must read a missing key as 0.
Result<compare::CountByPair> SQLiteCompareRepo::countByKind(CancelToken ctx, const std::vector<std::string>& pairIds,
                                                           std::string_view kind) {
  compare::CountByPair out;
  if (pairIds.empty()) return out;
  if (auto s = CheckCtx(ctx); !s) return Fail(s.error());
  std::string sql =
      "SELECT pair_id, COUNT(*) FROM similar_segments WHERE pair_id IN (";
  // Writes one placeholder per id. Three ids give "?, ?, ?", after which the ids are bound at 1 to
  // 3 and the kind at 4.
  for (size_t i = 0; i < pairIds.size(); ++i) sql += i == 0 ? "?" : ", ?";
  // A NULL or empty match_kind is counted as confirmed, as KindOrConfirmed reads it. The literal
  // must equal compare::kKindConfirmed, or such rows would drop out of the confirmed count.
  sql += ") AND COALESCE(NULLIF(match_kind, ''), 'confirmed') = ? GROUP BY pair_id";
  auto c = db_->Acquire();
  auto st = c.Prepare(sql);
  if (!st) return Fail(st.error());
  int i = 0;
  for (const auto& id : pairIds) st->Bind(++i, id);
  st->Bind(++i, kind);
  for (;;) {
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) return out;
    out[st->Text(0)] = st->Int64(1);
  }
}

Result<compare::CountByPair> SQLiteCompareRepo::CountSegmentsByPairIDs(CancelToken ctx,
                                                                      const std::vector<std::string>& pairIds) {
  return countByKind(ctx, pairIds, compare::kKindConfirmed);
}

Result<compare::CountByPair> SQLiteCompareRepo::CountFingerprintHintsByPairIDs(
    CancelToken ctx, const std::vector<std::string>& pairIds) {
  return countByKind(ctx, pairIds, compare::kKindFingerprint);
}

Result<compare::CountByPair> SQLiteCompareRepo::CountEntityReviewsByPairIDs(CancelToken ctx,
                                                                           const std::vector<std::string>& pairIds) {
  return countByKind(ctx, pairIds, compare::kKindEntityReview);
}

// Fails on every call with kErrVisibleCountRetired; neither the token nor the ids are looked at
// and the database is not touched.
Status SQLiteCompareRepo::CountVisibleContentSegmentsByPairIDs(CancelToken, const std::vector<std::string>&) {
  return Fail(std::string(compare::kErrVisibleCountRetired));
}

}  // namespace tendra::storage
