// Recomputing one stored pair on its own: a pair rerun's job and its task.
#include <exception>
#include <thread>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_scheduler.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

Json errJson(const Error& e) { return e.Text(); }

}  // namespace

Result<std::string> CompareScheduler::RerunPair(const std::string& pairIdIn) {
  const std::string pairId(text::TrimSpace(pairIdIn));
  if (pairId.empty()) return Fail(std::string(kErrRerunPairIDRequired));
  if (!repo_) return Fail(std::string(compare::kErrPairNotFound));
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return Fail(pair.error());
  auto source = repo_->GetJob(kBackground, pair->JobID);
  if (!source) return Fail(source.error());
  if (auto n = ReclaimOrphanRunningJobs(); !n) return Fail(n.error());

  compare::Job job;
  job.ID = NewUuid();
  job.ProjectID = source->ProjectID;
  job.Status = std::string(compare::kJobPending);
  job.Config = source->Config.Snapshot();
  job.Config.SelectedDocIDs = {pair->DocAID, pair->DocBID};
  job.Config.RerunPairID = pair->ID;
  job.Config.NormConfigHash = compare::ComputeNormConfigHash(job.Config);
  job.Progress = {std::string(compare::kJobPending), 0, "排队重新比对…"};
  job.CreatedAt = timefmt::Now();

  // The check and the create hold the scheduling lock, and the rerun holds the
  // slot (launching) from here until its task ends: a start of the same
  // project, or another rerun of it, can no longer slip in beside it.
  std::lock_guard lock(mu_);
  if (closed_) return Fail(std::string(compare::kErrNotRunning));
  auto running = repo_->GetRunningJobByProject(kBackground, job.ProjectID);
  if (!running) return Fail(running.error());
  if (*running) return Fail(std::string(kErrJobRunning));
  if (launching_)
    for (const auto& id : *launching_) {
      auto other = repo_->GetJob(kBackground, id);
      if (other && other->ProjectID == job.ProjectID) return Fail(std::string(kErrJobRunning));
    }
  if (auto s = repo_->CreateJob(kBackground, job); !s) return Fail(s.error());
  markLaunchingLocked(job.ID);
  if (Status st = launchTask(job.ID, [this, job, pairId]() mutable { runRerunTask(std::move(job), pairId); }); !st) {
    log::Error("pair rerun finished with error", {{"jobId", job.ID}, {"pairId", pairId}, {"err", st.error().Text()}});
    return Fail(st.error());
  }
  return job.ID;
}

void CompareScheduler::runRerunTask(compare::Job job, std::string pairId) {
  const std::string id = job.ID;
  const std::string projectId = job.ProjectID;
  Status st = guarded([&]() -> Status {
    if (runJob_) return runJob_(kBackground, job);
    if (pipeline_) return pipeline_->RerunPair(kBackground, job, pairId);
    return Fail(std::string(compare::kErrNotRunning));
  });
  if (!st) {
    log::Error("pair rerun finished with error", {{"jobId", id}, {"pairId", pairId}, {"err", errJson(st.error())}});
    // A body that threw or failed before the pipeline closed the row would
    // leave it active and holding the slot.
    (void)guarded([&]() -> Status {
      (void)closeActiveRowAs(id, compare::kJobFailed, st.error().Text());
      return Ok();
    });
  } else {
    (void)guarded([&]() -> Status {
      // The pair workspace is rebuilt from the new segments at its next opening.
      workspace_.ClearPairParagraphContext(pairId);
      if (auto card = results_.persistLatestCardSummary(projectId); !card)
        log::Warn("persist card summary after pair rerun failed", {{"projectId", projectId}, {"err", errJson(card.error())}});
      return Ok();
    });
  }
  clearLaunching(id);
  endTask();
}

}  // namespace tendra::app
