// Where compare jobs and their results are kept. Domain code reaches the store
// only through this interface; the database implementation lives in storage.
//
// Every operation takes a cancellation token first and checks it before it
// touches the store; store errors pass to the caller unchanged.
//
// Jobs:
// - CreateJob inserts the job (its cache texts start empty); an existing id is
//   the store's constraint error. UpdateJob rewrites status, config, progress,
//   error text and both times of the job's row (kErrJobNotFound when none).
// - GetJob returns kErrNoRows (the text of the store's "no rows" error) for an
//   unknown id; a stored config that does not decode fails the read with the
//   decoder's error, in GetJob and in every list that meets it. A stored
//   progress that does not decode reads as empty progress.
// - GetRunningJobByProject / GetQueuedJobByProject: the project's newest such
//   job, or nullopt (no error). ListRunningJobs / ListQueuedJobs: oldest first.
// - GetLatestCompletedJob: the most recently ended completed job whose config
//   names no rerun pair, however many pair reruns ended after it;
//   kErrNoResult when there is none.
// - ListJobsByProject: newest created first, at most limit (20 when <= 0).
// - Load*Cache: the cached text, "" when the job is missing. Save*Cache sets
//   it ("" clears); kErrJobNotFound when the job is missing.
//
// Pairs and segments:
// - SaveJobResults stores every pair, then every segment, in one transaction:
//   all rows or none. SavePairs / SaveSegments: one list each, the same way.
//   Empty lists touch nothing. A pair's empty SegmentsAlgoVersion is stored as
//   kSegmentsAlgoVersion; a segment's empty MatchKind as "confirmed"; a
//   "confirmed" segment whose EvidenceScore is 0 or less stores its Score there.
// - ListPairsByJob: highest OverallScore first. ListSegmentsByPair: highest
//   Score first, every field filled. GetPair: kErrPairNotFound when missing.
//   GetSegment fills ID, PairID, both indexes, Score, both texts, MatchKind and
//   both normalized ids only; kErrSegmentNotFound when missing.
// - ReplacePairResults rewrites the pair's scores and texts (id, job and
//   documents stay) and replaces all its segments, in one transaction;
//   kErrPairRequired for an empty pair id, kErrPairNotFound (nothing changed)
//   when the pair row is gone.
// - UpdatePairImageCompare: no error when the pair is missing.
// - Count*ByPairIDs: per pair, its segments of one match kind (a stored empty
//   kind counts as "confirmed"); pairs without any are absent from the map; an
//   empty id list gives an empty map without a query.
//   CountVisibleContentSegmentsByPairIDs always fails with
//   kErrVisibleCountRetired.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"

namespace tendra::compare {

inline constexpr std::string_view kErrJobNotFound = "[ERR_NOT_FOUND] 比对任务不存在";
inline constexpr std::string_view kErrNoResult = "[ERR_NOT_FOUND] 无比对结果";
inline constexpr std::string_view kErrPairNotFound = "[ERR_NOT_FOUND] 比对 pair 不存在";
inline constexpr std::string_view kErrSegmentNotFound = "[ERR_NOT_FOUND] 相似段落不存在";
// A stored pair whose document was removed from the project after the analysis.
// Its own code: the project workbook still exports such a pair from its stored
// segments, where a stale result would end the export.
inline constexpr std::string_view kErrPairDocumentRemoved =
    "[ERR_DOCUMENT_REMOVED] 该文档对中的文档已从项目中移除，分析结果已过期；请重新分析后再打开对照阅读";
inline constexpr std::string_view kErrPairRequired = "[ERR_INVALID_ARG] pair 不能为空";
inline constexpr std::string_view kErrVisibleCountRetired =
    "CountVisibleContentSegmentsByPairIDs 已退役：处数请用 pairVisibleCountsFromWorkspace";
// The store's distinct error for a one-row read that finds nothing.
inline constexpr std::string_view kErrNoRows = "sql: no rows in result set";

// Whether err is the store's no-rows error.
bool IsNoRows(const Error& err);

// ListJobsByProject's length when the caller gives none.
inline constexpr int kDefaultJobListLimit = 20;

using CountByPair = std::map<std::string, int64_t>;

class Repository {
 public:
  virtual ~Repository() = default;

  virtual Status CreateJob(CancelToken ctx, const Job& job) = 0;
  virtual Status UpdateJob(CancelToken ctx, const Job& job) = 0;
  virtual Result<Job> GetJob(CancelToken ctx, const std::string& id) = 0;
  virtual Result<std::optional<Job>> GetRunningJobByProject(CancelToken ctx, const std::string& projectId) = 0;
  virtual Result<std::vector<Job>> ListRunningJobs(CancelToken ctx) = 0;
  virtual Result<std::optional<Job>> GetQueuedJobByProject(CancelToken ctx, const std::string& projectId) = 0;
  virtual Result<std::vector<Job>> ListQueuedJobs(CancelToken ctx) = 0;
  virtual Result<Job> GetLatestCompletedJob(CancelToken ctx, const std::string& projectId) = 0;
  virtual Result<std::vector<Job>> ListJobsByProject(CancelToken ctx, const std::string& projectId, int limit) = 0;
  virtual Result<std::string> LoadL2ResultCache(CancelToken ctx, const std::string& jobId) = 0;
  virtual Status SaveL2ResultCache(CancelToken ctx, const std::string& jobId, const std::string& text) = 0;
  virtual Result<std::string> LoadCardSummaryCache(CancelToken ctx, const std::string& jobId) = 0;
  virtual Status SaveCardSummaryCache(CancelToken ctx, const std::string& jobId, const std::string& text) = 0;

  virtual Status SaveJobResults(CancelToken ctx, const std::vector<PairRecord>& pairs,
                                const std::vector<SegmentRecord>& segments) = 0;
  virtual Status SavePairs(CancelToken ctx, const std::vector<PairRecord>& pairs) = 0;
  virtual Status SaveSegments(CancelToken ctx, const std::vector<SegmentRecord>& segments) = 0;
  virtual Result<int64_t> CountPairsByJob(CancelToken ctx, const std::string& jobId) = 0;
  virtual Result<std::vector<PairRecord>> ListPairsByJob(CancelToken ctx, const std::string& jobId) = 0;
  virtual Result<std::vector<SegmentRecord>> ListSegmentsByPair(CancelToken ctx, const std::string& pairId) = 0;
  virtual Result<PairRecord> GetPair(CancelToken ctx, const std::string& pairId) = 0;
  virtual Result<SegmentRecord> GetSegment(CancelToken ctx, const std::string& segmentId) = 0;
  virtual Status ReplacePairResults(CancelToken ctx, const PairRecord* pair,
                                    const std::vector<SegmentRecord>& segments) = 0;
  virtual Status UpdatePairImageCompare(CancelToken ctx, const std::string& pairId, const std::string& json) = 0;
  virtual Result<CountByPair> CountSegmentsByPairIDs(CancelToken ctx, const std::vector<std::string>& pairIds) = 0;
  virtual Result<CountByPair> CountFingerprintHintsByPairIDs(CancelToken ctx,
                                                             const std::vector<std::string>& pairIds) = 0;
  virtual Result<CountByPair> CountEntityReviewsByPairIDs(CancelToken ctx,
                                                          const std::vector<std::string>& pairIds) = 0;
  virtual Status CountVisibleContentSegmentsByPairIDs(CancelToken ctx, const std::vector<std::string>& pairIds) = 0;
};

}  // namespace tendra::compare
