// The job side of the compare service: starting, queueing, following and
// cancelling analyses and pair reruns, and the background tasks that run them.
//
// The global analysis slot: at most one analysis runs in the whole program. A
// start that finds the slot busy stores its job "queued"; a project keeps at
// most one waiting job; when an analysis task ends, the oldest waiting job is
// started. The waiting queue lives in the store only.
//
// Ownership: shares its collaborators (pipeline, compare and document stores,
// projects, reference store, normalized cache) and the other parts with the
// rest of the service; owns its scheduling state and its background job tasks,
// which it waits for before it goes (Close).
//
// Thread safety: every method may run on any thread at once. mu_ guards every
// scheduling decision, launching_ and closed_; it may be held while the
// pipeline's own lock is taken, never the other way round, and it is never held
// while a task refreshes a card or reads a result (the result reader's lock is
// never taken under it). tasksMu_ guards only the count of running tasks. Store,
// cache and pipeline calls of the job side run under a token nothing cancels; a
// job stops only through the pipeline's cancellation.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/compare/compare_deps.h"
#include "backend/app/compare/compare_preparation.h"
#include "backend/app/compare/compare_workspace.h"
#include "backend/app/compare/result_reader.h"
#include "backend/app/wire/compare_dto.h"
#include "backend/domain/compare/left_out.h"

namespace tendra::app {

inline constexpr std::string_view kErrNeedTwoParsed = compare::kErrNeedTwoParsed;
inline constexpr std::string_view kErrSelectTwoParsed = "[ERR_INVALID_ARG] 请至少勾选 2 份已解析文档进行比对";
inline constexpr std::string_view kErrTemplateNoSeeds = "[ERR_INVALID_ARG] 引用来源过滤器缺少可序列化种子段落";
inline constexpr std::string_view kErrMergedNoSeeds = "[ERR_INVALID_ARG] 合并排除过滤器缺少可序列化种子段落";
inline constexpr std::string_view kErrJobRunning = "[ERR_JOB_RUNNING] 已有运行中的比对任务";
inline constexpr std::string_view kErrJobIDRequired = "[ERR_INVALID_ARG] 任务 ID 不能为空";
inline constexpr std::string_view kErrQueueCancelled = "[ERR_JOB_QUEUE_CANCELLED] 已取消排队";
inline constexpr std::string_view kMsgQueueCancelled = "已取消排队";
inline constexpr std::string_view kMsgLaunching = "启动中…";
inline constexpr std::string_view kMsgQueued = "排队等待分析…";
inline constexpr std::string_view kMsgPromoted = "排队已轮到，正在启动…";

// "排队等待分析（第 <position> 位）".
std::string queuedMessage(int position);

// The exclusion texts, hashes and template substrings of a project's
// exclusion references, and how many references it has.
struct ExclusionApply {
  std::vector<std::string> texts;
  std::vector<std::string> hashes;
  std::vector<std::string> substrings;
  int refCount = 0;
};

class CompareScheduler {
 public:
  CompareScheduler(const CompareServiceDeps& deps, const ComparePreparation& prep, ResultReader& results,
                   CompareWorkspace& workspace);
  // Stops the job side (Close) first.
  ~CompareScheduler();
  CompareScheduler(const CompareScheduler&) = delete;
  CompareScheduler& operator=(const CompareScheduler&) = delete;

  // ---- jobs (bound) ------------------------------------------------------------------
  // The start form's defaults (strict tier).
  CompareConfigDTO GetDefaultConfig() const;
  // Builds the job's configuration, stores the job and launches it, or leaves it
  // waiting while the slot is busy. Returns the job id.
  Result<std::string> StartCompare(const CompareRequestDTO& req);
  Result<JobStatusDTO> GetJobStatus(const std::string& jobId);
  Status CancelJob(const std::string& jobId);
  // Starts the oldest waiting job when the slot is free; at most one per call.
  void PromoteNextQueuedJob();
  // Whether an analysis holds the slot (the close guard asks).
  bool HasActiveAnalysis(CancelToken ctx);
  // Closes jobs an earlier process left "running"; the number closed.
  Result<int> ReclaimOrphanRunningJobs();
  // Starts recomputing one stored pair; returns the rerun job's id. The task
  // stand-in (runJob) also runs the body of a rerun task.
  Result<std::string> RerunPair(const std::string& pairId);

  // Ends the job side for good: no job is launched or promoted any more, the
  // launched jobs are cancelled and their tasks waited for. Waiting jobs stay
  // stored. Safe to call more than once.
  void Close();

  // Waits until no job task of this scheduler runs, for tests that follow a
  // task to its end.
  void WaitTasksIdleForTests() { waitTasksIdle(); }

 private:
  // The configuration a start builds from the request (steps before the job row).
  Result<compare::Config> buildStartConfig(CancelToken ctx, const CompareRequestDTO& req,
                                           const std::vector<std::string>& parsed);
  // Whether the pipeline owes this job's ending (the job has ended; its row waits).
  bool endingOwed(const std::string& jobId) const;
  // ---- the *Locked steps expect mu_ held ----
  Result<bool> globalSlotBusyLocked(CancelToken ctx);
  Result<int> queuePositionLocked(CancelToken ctx, const std::string& jobId);
  Status replaceQueuedForProjectLocked(CancelToken ctx, const std::string& projectId);
  Status cancelQueuedJobLocked(CancelToken ctx, compare::Job& job);
  Status enqueueCompareJobLocked(CancelToken ctx, compare::Job& job);
  Status launchCompareJobLocked(CancelToken ctx, compare::Job& job);
  Status promoteQueuedToRunningLocked(CancelToken ctx, compare::Job& job);
  void markLaunchingLocked(const std::string& jobId);
  void startPipelineAsync(const compare::Job& job);
  void clearLaunching(const std::string& jobId);
  void runJobTask(compare::Job job);
  void runRerunTask(compare::Job job, std::string pairId);
  // Starts body on a task of its own, counted until endTask. When no task can
  // start, the job leaves the launching set and the error says why.
  Status launchTask(const std::string& jobId, std::function<void()> body);
  // A row a task leaves "pending" or "running" would hold the slot for good:
  // it is closed with status and message. True when a row was closed.
  bool closeActiveRowAs(const std::string& jobId, std::string_view status, const std::string& message);
  // The end of every task: the next queued job gets the slot, and the task
  // count drops.
  void endTask();
  void waitTasksIdle();

  // Runs fn; an exception becomes an error naming it (a task never lets one out).
  template <typename Fn>
  static Status guarded(Fn&& fn) {
    try {
      return fn();
    } catch (const std::exception& e) {
      return Fail(std::string(compare::kErrInternalPrefix) + e.what());
    } catch (...) {
      return Fail(std::string(compare::kErrInternalPrefix) + "unknown exception");
    }
  }

  const ComparePreparation& prep_;
  ResultReader& results_;
  CompareWorkspace& workspace_;
  std::shared_ptr<compare::Pipeline> pipeline_;
  std::shared_ptr<compare::Repository> repo_;
  std::shared_ptr<document::Repository> docs_;
  std::shared_ptr<project::Manager> projects_;
  std::shared_ptr<reference::Repository> refRepo_;
  std::shared_ptr<normalize::Cache> normCache_;
  std::function<Status(const CancelToken&, compare::Job&)> runJob_;
  std::function<Status(const std::string&)> refreshCardSummary_;

  std::mutex mu_;
  std::optional<std::set<std::string>> launching_;  // created on first use
  bool closed_ = false;

  // Job tasks still running; the scheduler waits for them before it goes.
  std::mutex tasksMu_;
  std::condition_variable tasksIdle_;
  int tasks_ = 0;
};

// ---- configuration from a request ------------------------------------------------

// The default configuration under the request's values, no project's.
compare::Config toCompareConfig(const CompareConfigDTO& req);
// Strict tier, then the project's thresholds above 0 (only when the request
// names no mode), then the request's values above 0 and its switches.
void applyProductThresholds(compare::Config* c, const project::ProjectSettings* project,
                            const CompareConfigDTO& req);
void overlayRequestThresholds(compare::Config* c, const CompareConfigDTO& req);
ExclusionApply collectExclusionApply(const project::ProjectSettings& s);
// Unix milliseconds of the start time, else of a set creation time, else 0.
int64_t jobStartedAtUnixMs(const compare::Job* job);

}  // namespace tendra::app
