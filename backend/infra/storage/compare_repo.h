// The compare jobs, pairs and segments over the shared database; implements
// compare::Repository (see there for the contract). Holds only the database
// handle. Each read is one statement; each save runs in one transaction with one
// prepared insert per table, executed once per row, so a failure leaves the
// database as it was. The token is checked before every statement and between
// the rows of a save.
#pragma once

#include <memory>

#include "backend/domain/compare/repository.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::storage {

class SQLiteCompareRepo final : public compare::Repository {
 public:
  explicit SQLiteCompareRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  Status CreateJob(CancelToken ctx, const compare::Job& job) override;
  // The stored project id and both result caches stay as they were, whatever the job passed in
  // holds. An unknown id fails with kErrJobNotFound.
  Status UpdateJob(CancelToken ctx, const compare::Job& job) override;
  Result<compare::Job> GetJob(CancelToken ctx, const std::string& id) override;
  // No match is a success holding an empty optional, so callers test the Result first and then the
  // optional. With several matches the newest by creation wins.
  Result<std::optional<compare::Job>> GetRunningJobByProject(CancelToken ctx, const std::string& projectId) override;
  // Oldest first, over all projects. One row whose config can't be decoded fails the whole list.
  Result<std::vector<compare::Job>> ListRunningJobs(CancelToken ctx) override;
  Result<std::optional<compare::Job>> GetQueuedJobByProject(CancelToken ctx, const std::string& projectId) override;
  Result<std::vector<compare::Job>> ListQueuedJobs(CancelToken ctx) override;
  // Skips completed jobs whose config names a pair to rerun; a blank RerunPairID counts as none.
  // With nothing left it fails with kErrNoResult.
  Result<compare::Job> GetLatestCompletedJob(CancelToken ctx, const std::string& projectId) override;
  // Newest first. A limit of zero or below means 20.
  Result<std::vector<compare::Job>> ListJobsByProject(CancelToken ctx, const std::string& projectId,
                                                      int limit) override;
  // An unknown job reads as "", the same as an empty cache, so this can't tell whether the job
  // exists.
  Result<std::string> LoadL2ResultCache(CancelToken ctx, const std::string& jobId) override;
  // Unlike the load, this fails with kErrJobNotFound for an unknown job. Saving "" clears the
  // cache.
  Status SaveL2ResultCache(CancelToken ctx, const std::string& jobId, const std::string& text) override;
  Result<std::string> LoadCardSummaryCache(CancelToken ctx, const std::string& jobId) override;
  Status SaveCardSummaryCache(CancelToken ctx, const std::string& jobId, const std::string& text) override;

  Status SaveJobResults(CancelToken ctx, const std::vector<compare::PairRecord>& pairs,
                        const std::vector<compare::SegmentRecord>& segments) override;
  Status SavePairs(CancelToken ctx, const std::vector<compare::PairRecord>& pairs) override;
  Status SaveSegments(CancelToken ctx, const std::vector<compare::SegmentRecord>& segments) override;
  Result<int64_t> CountPairsByJob(CancelToken ctx, const std::string& jobId) override;
  Result<std::vector<compare::PairRecord>> ListPairsByJob(CancelToken ctx, const std::string& jobId) override;
  Result<std::vector<compare::SegmentRecord>> ListSegmentsByPair(CancelToken ctx, const std::string& pairId) override;
  Result<compare::PairRecord> GetPair(CancelToken ctx, const std::string& pairId) override;
  // Fills fewer fields than ListSegmentsByPair: spans, evidence, tier and diff data stay at their
  // defaults. Don't save such a record back.
  Result<compare::SegmentRecord> GetSegment(CancelToken ctx, const std::string& segmentId) override;
  // Swaps all segments of an existing pair for the given ones; an empty list leaves none. Job and
  // document ids keep their stored values. A null pair fails with kErrPairRequired.
  Status ReplacePairResults(CancelToken ctx, const compare::PairRecord* pair,
                            const std::vector<compare::SegmentRecord>& segments) override;
  // Succeeds without adding a row when the pair is unknown.
  Status UpdatePairImageCompare(CancelToken ctx, const std::string& pairId, const std::string& json) override;
  // Pairs with a count of zero are absent from the map, so look them up with a fallback.
  Result<compare::CountByPair> CountSegmentsByPairIDs(CancelToken ctx, const std::vector<std::string>& pairIds) override;
  Result<compare::CountByPair> CountFingerprintHintsByPairIDs(CancelToken ctx,
                                                              const std::vector<std::string>& pairIds) override;
  Result<compare::CountByPair> CountEntityReviewsByPairIDs(CancelToken ctx,
                                                           const std::vector<std::string>& pairIds) override;
  Status CountVisibleContentSegmentsByPairIDs(CancelToken ctx, const std::vector<std::string>& pairIds) override;

 private:
  Result<std::optional<compare::Job>> newestJobWithStatus(CancelToken ctx, const std::string& projectId,
                                                          std::string_view status);
  Result<std::vector<compare::Job>> jobsWithStatus(CancelToken ctx, std::string_view status);
  // SQL can't bind a column name as a parameter, so pass only fixed names here.
  Result<std::string> loadCacheColumn(CancelToken ctx, const char* column, const std::string& jobId);
  Status saveCacheColumn(CancelToken ctx, const char* column, const std::string& jobId, const std::string& text);
  Result<compare::CountByPair> countByKind(CancelToken ctx, const std::vector<std::string>& pairIds,
                                           std::string_view kind);

  // Shared ownership keeps the database alive for as long as the repo is.
  std::shared_ptr<Database> db_;
};

}  // namespace tendra::storage
