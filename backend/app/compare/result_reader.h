// The result side of the compare service: the risk overview of a finished
// analysis, the project cards, the job list, the visible counts and a pair's
// rerun hint.
//
// The overview of a completed job is built once from its stored pairs and then
// kept in the job's row as the "L2" result cache: the whole overview record of
// the job (compare_result.h, decodeL2ResultCache), so later reads and the
// project cards never rebuild it. A pair rerun empties it.
//
// Ownership: shares its collaborators (compare and document stores, projects,
// metadata store, importer), the preparation and the workspace with the rest
// of the service; owns only its build lock.
//
// Thread safety: every method may run on any thread at once. buildMu_ makes one
// overview build at a time; it is held over the build's store and normalisation
// reads (and so may be held while the workspace's cache lock is taken briefly),
// never together with the scheduler's lock. Store calls run under a token
// nothing cancels.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/app/compare/compare_deps.h"
#include "backend/app/compare/compare_preparation.h"
#include "backend/app/compare/compare_workspace.h"
#include "backend/app/wire/compare_dto.h"
#include "backend/app/wire/compare_result_dto.h"
#include "backend/domain/compare/verdict.h"

namespace tendra::app {

inline constexpr std::string_view kErrProjectIDRequired = "[ERR_INVALID_ARG] 项目 ID 不能为空";
inline constexpr std::string_view kErrRerunPairIDRequired = "[ERR_INVALID_ARG] pair ID 不能为空";

// Per pair id: the visible content matches and fingerprint hints of a job's pairs.
struct VisibleCounts {
  std::map<std::string, int> content;
  std::map<std::string, int> fingerprint;
};

// The documents one overview build reads, and what it finds of one pair
// (defined beside the build).
class OverviewSources;
struct PairFindings;

class ResultReader {
 public:
  ResultReader(const CompareServiceDeps& deps, const ComparePreparation& prep, CompareWorkspace& workspace);
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  // ---- the overview and the job list (bound) ------------------------------------------
  // The overview of the project's latest completed analysis (never a rerun job).
  Result<CompareResultDTO> GetLatestResult(const std::string& projectId);
  Result<CompareResultDTO> GetResultByJob(const std::string& jobId);
  Result<std::vector<CompareJobSummaryDTO>> ListCompareJobs(const std::string& projectId, int limit);

  // ---- project cards (bound) ------------------------------------------------------------
  // One card per distinct trimmed id, in order of first occurrence; never fails.
  std::vector<ProjectCardSummaryDTO> ListProjectCardSummaries(const std::vector<std::string>& projectIds);
  // Stores the card of the project's newest analysis; called after every job
  // task and every successful rerun.
  Status persistLatestCardSummary(const std::string& projectId);

  // ---- a pair's rerun hint (bound) --------------------------------------------------------
  Result<PairRerunHintDTO> GetPairRerunHint(const std::string& pairId);
  std::string GetSegmentsAlgoVersion() const;

  // ---- visible counts ------------------------------------------------------------------------
  // Every pair of the input gets both counts. No pairs: empty maps, nothing read.
  // A stale job: "visible count: <refusal>"; a pair whose segments cannot be
  // listed, or whose documents cannot be loaded without a fallback, ends the
  // call with an error naming the pair.
  Result<VisibleCounts> pairVisibleCountsFromWorkspace(CancelToken ctx, const compare::Job& job,
                                                       const std::vector<compare::PairRecord>& pairs);
  // What a caller does with the content segments the counts list, so that
  // they are read from the store once: ready runs once, after the documents
  // are loaded and before any pair is counted; then each listed pair's
  // content segments (in stored order, possibly none) are handed to pair,
  // with the pair's position in the input, on any thread, before its count.
  struct WithListedSegments {
    std::function<void()> ready;
    std::function<void(size_t, const std::vector<compare::SegmentRecord>&)> pair;
  };
  Result<VisibleCounts> pairVisibleCountsFromWorkspace(CancelToken ctx, const compare::Job& job,
                                                       const std::vector<compare::PairRecord>& pairs,
                                                       const WithListedSegments& with);
  // One pair's counts through the light pair workspace.
  Result<std::pair<int, int>> visibleCountsFromPairWorkspace(const std::string& pairId);

 private:
  // From the L2 result cache, else built once under buildMu_ and cached.
  Result<CompareResultDTO> resultForCompletedJob(const compare::Job* job);
  // Marks the pairs whose documents were removed from the project since.
  CompareResultDTO markRemovedDocuments(CompareResultDTO r) const;
  std::optional<CompareResultDTO> readL2ResultCache(const std::string& jobId);
  void writeL2ResultCache(const std::string& jobId, const CompareResultDTO& r);
  Result<CompareResultDTO> buildResult(const compare::Job& job);
  // images: the pair's exact and similar picture counts, resolved beforehand.
  Result<PairFindings> pairFindings(const compare::PairRecord& p, std::pair<int, int> images,
                                    OverviewSources& sources, const VisibleCounts& counts,
                                    const std::map<std::string, int>& focusHits, bool keywordsEnabled,
                                    const Result<compare::EvidenceTally>& tally);
  std::pair<int, int> resolveImageCountsForPair(CancelToken ctx, const document::Document* a,
                                                const document::Document* b, const compare::PairRecord& pair);
  Result<ProjectCardSummaryDTO> cardSummaryForProject(const std::string& projectId);

  const ComparePreparation& prep_;
  CompareWorkspace& workspace_;
  std::shared_ptr<compare::Repository> repo_;
  std::shared_ptr<document::Repository> docs_;
  std::shared_ptr<project::Manager> projects_;
  std::shared_ptr<metadata::Repository> metaRepo_;
  std::shared_ptr<document::Importer> importer_;
  std::shared_ptr<normalize::Cache> normCache_;

  std::mutex buildMu_;
};

}  // namespace tendra::app
